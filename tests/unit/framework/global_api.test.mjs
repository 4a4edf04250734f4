// The page-world API script in a minimal fake window: calls go out as window messages, replies
// come back as "velka-ipc-reply" events on the document, events through __dispatch, and nothing
// throws into the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = readFileSync(process.env.VELKA_GLOBAL_API_JS, "utf8");

// A window whose postMessage delivers asynchronously with `source` set, like a browser's.
function makePage() {
  const listeners = [];
  const posted = [];
  const window = {
    addEventListener(type, fn) {
      if (type === "message") listeners.push(fn);
    },
    postMessage(data, _target) {
      const copy = structuredClone(data); // throws DataCloneError like the engine
      posted.push(copy);
      setTimeout(() => window.deliver(copy, window), 0);
    },
    deliver(data, source) {
      for (const fn of listeners) fn({ data, source, origin: "https://app.example" });
    },
  };
  // Events on the document run their listeners at once, as DOM events do.
  const documentListeners = [];
  const document = {
    addEventListener(type, fn) {
      documentListeners.push({ type, fn });
    },
    dispatchEvent(e) {
      for (const l of documentListeners) if (l.type === e.type) l.fn(e);
      return true;
    },
  };
  // The engine's CustomEvent, as far as the API uses it.
  class CustomEvent {
    constructor(type, init) {
      this.type = type;
      this.detail = init ? init.detail : null;
    }
    initCustomEvent(type, _bubbles, _cancelable, detail) {
      this.type = type;
      this.detail = detail;
    }
  }
  const errors = [];
  const context = vm.createContext({ window, document, Map, Promise, Object, String, JSON, Number, ArrayBuffer, CustomEvent,
                                     console: { error: (e) => errors.push(e) }, setTimeout, structuredClone });
  window.window = window;
  window.document = document;
  // Every call as { id, cmd, payload }, by whichever way it left: a window message or a
  // "velka-ipc-call" event ("<id>\n<cmd>\nJ<json>").
  const calls = [];
  window.addEventListener("message", (e) => {
    if (e.data && e.data.__velkaIpc === "call") calls.push({ via: "message", id: e.data.id, cmd: e.data.cmd, payload: e.data.payload });
  });
  document.addEventListener("velka-ipc-call", (e) => {
    const [id, cmd] = e.detail.split("\n", 2);
    const rest = e.detail.slice(id.length + cmd.length + 2);
    assert.equal(rest[0], "J");
    calls.push({ via: "event", id: Number(id), cmd, payload: JSON.parse(rest.slice(1)) });
  });
  const run = (code) => vm.runInContext(code, context);
  // What the relay does with a native answer: the reply's JSON text in an event on the document.
  const reply = (detail) => document.dispatchEvent({ type: "velka-ipc-reply", detail });
  return { window, document, posted, calls, errors, run, reply, install: () => run(source) };
}

// Plays the relay: answers every call with `answer(call)` → { ok, value } or { ok: false, error },
// after a turn of the event loop as native code would.
function relay(page, answer) {
  const seen = new Set();
  const poll = () => {
    for (const call of page.calls) {
      if (seen.has(call)) continue;
      seen.add(call);
      setTimeout(() => page.reply(JSON.stringify({ id: call.id, ...answer(call) })), 0);
    }
  };
  page.window.addEventListener("message", poll);
  page.document.addEventListener("velka-ipc-call", poll);
}

test("invoke posts the call and settles with the relay's reply", async () => {
  const page = makePage();
  page.install();
  relay(page, (call) => (call.cmd !== "bad" ? { ok: true, value: { echo: call.payload } } : { ok: false, error: "Command bad not found" }));
  const api = page.window.__VELKA__;
  assert.deepEqual(await api.core.invoke("good", { a: 1 }), { echo: { a: 1 } });
  await assert.rejects(api.core.invoke("bad"), (e) => e === "Command bad not found");
  const call = page.calls.find((m) => m.cmd === "bad");
  assert.deepEqual(call.payload, {});
  assert.ok(page.calls.every((m) => m.via === "event"));
  // Raw bytes travel as they are, in a window message; so does a call made while one of those is
  // unanswered, and the order of calls holds.
  const bytes = api.core.invoke("good", new Uint8Array([1, 2]));
  const after = api.core.invoke("good", { after: true });
  await Promise.all([bytes, after]);
  const last = page.calls.slice(-2);
  assert.deepEqual(last.map((m) => m.via), ["message", "message"]);
  assert.ok(last[0].payload instanceof Uint8Array);
  assert.deepEqual(last[1].payload, { after: true });
  await api.core.invoke("good", { n: 1 });
  assert.equal(page.calls.at(-1).via, "event", "once the bytes are answered, calls go by event again");
  // A name with a line break cannot ride in the event's lines.
  await api.core.invoke("two\nlines", {});
  assert.equal(page.calls.at(-1).via, "message");
});

test("a reply settles its own call once; malformed replies and window messages are ignored", async () => {
  const page = makePage();
  page.install();
  const api = page.window.__VELKA__;
  const first = api.core.invoke("x");
  const second = api.core.invoke("y");
  const [a, b] = page.calls.map((m) => m.id);
  // The old reply form, a window message, no longer answers anything.
  page.window.deliver({ __velkaIpc: "reply", id: a, ok: true, value: "message" }, page.window);
  for (const detail of [undefined, null, 5, { id: a, ok: true }, "{not json", "null", "[1]", '{"id":999,"ok":true}']) {
    assert.doesNotThrow(() => page.reply(detail));
  }
  page.reply(JSON.stringify({ id: b, ok: false, error: "Command y not found" }));
  page.reply(JSON.stringify({ id: a, ok: true, value: { n: [1, "\u2028"] } }));
  page.reply(JSON.stringify({ id: a, ok: true, value: "again" }));
  assert.deepEqual(await first, { n: [1, "\u2028"] });
  await assert.rejects(second, (e) => e === "Command y not found");
});

test("bad arguments reject instead of throwing", async () => {
  const page = makePage();
  page.install();
  const api = page.window.__VELKA__;
  await assert.rejects(api.core.invoke("x", { f() {} }), (e) => typeof e === "string");
  await assert.rejects(api.core.invoke("x", { deep: [{ s: Symbol("s") }] }), (e) => typeof e === "string");
  const cycle = {};
  cycle.self = cycle;
  await assert.rejects(api.core.invoke("x", cycle), (e) => typeof e === "string");
  assert.equal(page.calls.length, 0, "nothing of these left the page");
  await assert.rejects(api.core.invoke(42), (e) => e === "invoke: the command must be a string");
  await assert.rejects(api.event.listen("e", "not a function"));
});

test("events: listen registers by handler id, __dispatch calls handlers, unlisten stops them", async () => {
  const page = makePage();
  page.install();
  relay(page, (call) => ({ ok: true, value: call.payload.handler ?? null }));
  const api = page.window.__VELKA__;
  const seen = [];
  const un = await api.event.listen("pilmo://update-progress", (e) => seen.push(e));
  const listenCall = page.calls.find((m) => m.cmd === "plugin:event|listen");
  assert.deepEqual(listenCall.payload, { event: "pilmo://update-progress", handler: 1 });
  await api.event.listen("other", () => {
    throw new Error("handler fault");
  });

  page.run('window.__VELKA__.event.__dispatch("pilmo://update-progress", {"received":1,"total":2,"percent":50})');
  page.run('window.__VELKA__.event.__dispatch("other", null)');
  assert.equal(seen.length, 1);
  assert.deepEqual(JSON.parse(JSON.stringify(seen[0])), {
    event: "pilmo://update-progress",
    payload: { received: 1, total: 2, percent: 50 },
    id: 1,
  });
  assert.equal(page.errors.length, 1, "a throwing handler is reported, not thrown");

  await un();
  const unlistenCall = page.calls.find((m) => m.cmd === "plugin:event|unlisten");
  assert.deepEqual(unlistenCall.payload, { event: "pilmo://update-progress", eventId: 1 });
  page.run('window.__VELKA__.event.__dispatch("pilmo://update-progress", 1)');
  assert.equal(seen.length, 1);

  await api.event.emit("e", { n: 1 });
  await api.event.emitTo("main", "e", 2);
  assert.deepEqual(page.calls.find((m) => m.cmd === "plugin:event|emit").payload, { event: "e", payload: { n: 1 } });
  assert.deepEqual(page.calls.find((m) => m.cmd === "plugin:event|emit_to").payload, { target: "main", event: "e", payload: 2 });
});

test("a refused listen leaves no local handler behind", async () => {
  const page = makePage();
  page.install();
  relay(page, () => ({ ok: false, error: "Command plugin:event|listen not allowed by ACL" }));
  const api = page.window.__VELKA__;
  const seen = [];
  await assert.rejects(api.event.listen("e", (e) => seen.push(e)), (e) => e === "Command plugin:event|listen not allowed by ACL");
  page.run('window.__VELKA__.event.__dispatch("e", 1)');
  assert.equal(seen.length, 0);
});

test("installs once per document and keeps the first object", () => {
  const page = makePage();
  page.install();
  const first = page.window.__VELKA__;
  page.install();
  assert.equal(page.window.__VELKA__, first);
  assert.doesNotThrow(() => page.run('window.__VELKA__.event.__dispatch("nobody", 1)'));
});
