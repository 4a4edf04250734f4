// A small fake of the browser window that the bridge script runs in, inside a node vm context.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const DOMAIN = process.env.PILMO_DOMAIN || "pilmo.example";

// The script as compiled in (the build fills in the domain); the source file when run by hand.
function bridgeSource() {
  if (process.env.BRIDGE_JS) return fs.readFileSync(process.env.BRIDGE_JS, "utf8");
  const raw = fs.readFileSync(path.join(__dirname, "../../src/shell/scripts/bridge.js"), "utf8");
  return raw.split("@PILMO_DOMAIN@").join(DOMAIN);
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// options: href, origin, panelUrl, referrer, top (bool), storage ("ok" | "throws"), tts (reply of
//   tts_available: true/false/"reject"/"pending"), api (false: no framework API), now (ms)
function makeWindow(options = {}) {
  const href = options.href || `https://app.${DOMAIN}/app/tessel?standalone=1`;
  const win = {
    URL,
    clock: options.now ?? 1_000_000,
    listeners: [],
    calls: [],
    replaced: [],
    posted: [],
    store: new Map(options.stored || []),
    pendingProbe: deferred(),
  };
  win.Date = { now: () => win.clock };
  win.window = win;
  win.self = win;
  win.top = options.top === false ? {} : win;
  win.origin = options.origin || new URL(href).origin;
  win.location = {
    href,
    origin: new URL(href).origin,
    replace(address) {
      if (options.replaceThrows) throw new Error("blocked");
      win.replaced.push(String(address));
    },
  };
  win.document = { referrer: options.referrer || "" };
  if (options.panelUrl !== null) win.__PL_PANEL_URL = options.panelUrl ?? href;
  win.addEventListener = (type, fn) => win.listeners.push({ type, fn });
  win.postMessage = (data, targetOrigin) => win.posted.push({ data: structuredClone(data), targetOrigin, to: "window" });
  const storage = {
    getItem(k) {
      if (options.storage === "throws") throw new Error("SecurityError");
      return win.store.has(k) ? win.store.get(k) : null;
    },
    setItem(k, v) {
      if (options.storage === "throws" || options.storage === "readonly") throw new Error("QuotaExceededError");
      win.store.set(k, String(v));
    },
  };
  Object.defineProperty(win, "sessionStorage", {
    get() {
      if (options.storage === "missing") throw new Error("SecurityError");
      return storage;
    },
  });
  const tts = options.tts ?? true;
  if (options.api !== false) {
    win.__VELKA__ = {
      core: {
        invoke(cmd, args) {
          win.calls.push({ cmd, args: structuredClone(args) });
          if (options.invokeThrows) throw new Error("boom");
          if (cmd !== "tts_available") return Promise.reject("ignored by the bridge");
          if (tts === "pending") return win.pendingProbe.promise;
          if (tts === "reject") return Promise.reject("Command tts_available not allowed by ACL");
          if (tts === "plain") return true;
          return Promise.resolve(tts);
        },
      },
    };
  }
  vm.createContext(win);
  return win;
}

function run(win) {
  vm.runInContext(bridgeSource(), win, { filename: "bridge.js" });
  return win;
}

// Delivers a window message as the engine would.
function dispatch(win, data, origin = win.origin, source) {
  const event = { data, origin, source };
  for (const l of win.listeners) if (l.type === "message") l.fn(event);
}

function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

function commands(win) {
  return win.calls.map((c) => c.cmd);
}

module.exports = { DOMAIN, makeWindow, run, dispatch, settle, commands };
