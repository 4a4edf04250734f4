"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { DOMAIN, makeWindow, run, dispatch, settle, commands } = require("./fake_window.js");

const PING = { type: "pilmo.tts.ping" };
const PONG = { type: "pilmo.tts.pong" };

function speakArgs(win) {
  return win.calls.filter((c) => c.cmd === "tts_speak").map((c) => c.args);
}

async function speakOnce(message) {
  const win = run(makeWindow());
  dispatch(win, { type: "pilmo.tts.speak", ...message });
  await settle();
  return win;
}

test("installs once per document and marks the page as running in the desktop shell", () => {
  const win = run(makeWindow());
  run(win);
  assert.equal(win.__PILMO_DESKTOP__, true);
  assert.equal(win.__PILMO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(win.listeners.filter((l) => l.type === "message").length, 1);
});

test("speech bridge installs in an embedded frame too", () => {
  const win = run(makeWindow({ top: false }));
  assert.equal(win.__PILMO_DESKTOP__, true);
  assert.equal(win.listeners.length, 1);
});

test("trust rule: which senders get an answer", async () => {
  const own = `https://app.${DOMAIN}`;
  const cases = [
    [own, true],
    [`https://${DOMAIN}`, true],
    [`http://app.${DOMAIN}`, true],
    [`http://a.b.c.${DOMAIN}:8080`, true],
    [`https://APP.${DOMAIN.toUpperCase()}`, true],
    ["http://localhost:5173", true],
    ["https://localhost", true],
    ["http://127.0.0.1:9", true],
    [`https://evil${DOMAIN}`, false],
    [`https://${DOMAIN}.evil.test`, false],
    ["https://127.0.0.2", false],
    ["https://localhost.evil.test", false],
    ["null", false],
    ["", false],
    ["not an address", false],
  ];
  for (const [origin, trusted] of cases) {
    const win = run(makeWindow({ href: `${own}/app/tessel` }));
    const source = { postMessage: (data, to) => win.posted.push({ data: structuredClone(data), to }) };
    dispatch(win, PING, origin, source);
    await settle();
    assert.deepEqual(win.posted, trusted ? [{ data: PONG, to: origin }] : [], origin);
    assert.deepEqual(commands(win), trusted ? ["tts_available"] : [], origin);
  }
});

test("an opaque page trusts its own null origin and is answered with target *", async () => {
  const win = run(makeWindow({ origin: "null" }));
  dispatch(win, PING, "null");
  await settle();
  assert.deepEqual(win.posted, [{ data: PONG, targetOrigin: "*", to: "window" }]);
});

test("speak text: first 400 units, then trimmed; blank text starts no probe", async () => {
  const cases = [
    ["hello", "hello"],
    ["  \n hello world \t", "hello world"],
    [" " + "a".repeat(399) + "b", "a".repeat(399)],
    ["x".repeat(450), "x".repeat(400)],
    ["a".repeat(399) + "  tail", "a".repeat(399)],
    // A cut through a surrogate pair drops the dangling half.
    ["a".repeat(399) + "\u{1F600}", "a".repeat(399)],
    ["a".repeat(398) + "\u{1F600}", "a".repeat(398) + "\u{1F600}"],
  ];
  for (const [text, spoken] of cases) {
    const win = await speakOnce({ text });
    assert.deepEqual(speakArgs(win).map((a) => a.text), [spoken], JSON.stringify(text).slice(0, 40));
  }
  for (const text of ["", "   \n\t ", "\u00a0\u2003", 42, undefined, null]) {
    const win = await speakOnce({ text });
    assert.deepEqual(win.calls, [], `no probe for ${JSON.stringify(text)}`);
  }
});

test("speak lang and rate defaults, passed as {text, lang, rate}", async () => {
  const cases = [
    [{}, "fa-IR", 1.0],
    [{ lang: "" }, "", 1.0],
    [{ lang: "en-US" }, "en-US", 1.0],
    [{ lang: 7 }, "fa-IR", 1.0],
    [{ rate: 2 }, "fa-IR", 2],
    [{ rate: 0.5 }, "fa-IR", 0.5],
    [{ rate: 0.0001 }, "fa-IR", 0.0001],
    [{ rate: 2.0001 }, "fa-IR", 1.0],
    [{ rate: 0 }, "fa-IR", 1.0],
    [{ rate: -1 }, "fa-IR", 1.0],
    [{ rate: NaN }, "fa-IR", 1.0],
    [{ rate: "1.5" }, "fa-IR", 1.0],
    [{ rate: null }, "fa-IR", 1.0],
  ];
  for (const [extra, lang, rate] of cases) {
    const win = await speakOnce({ text: "salam", ...extra });
    const args = speakArgs(win);
    assert.equal(args.length, 1, JSON.stringify(extra));
    assert.deepEqual(Object.keys(args[0]), ["text", "lang", "rate"]);
    assert.deepEqual({ ...args[0] }, { text: "salam", lang, rate }, JSON.stringify(extra));
  }
});

test("speak without native speech calls nothing but the probe, and probes once per document", async () => {
  for (const tts of [false, 0, "reject", "plain"]) {
    const win = run(makeWindow({ tts }));
    dispatch(win, { type: "pilmo.tts.speak", text: "one" });
    await settle();
    dispatch(win, { type: "pilmo.tts.speak", text: "two" });
    dispatch(win, PING);
    await settle();
    assert.deepEqual(commands(win), ["tts_available"], String(tts));
    assert.deepEqual(win.posted, [], String(tts));
  }
  const win = run(makeWindow());
  dispatch(win, { type: "pilmo.tts.speak", text: "one" });
  await settle();
  dispatch(win, { type: "pilmo.tts.speak", text: "two" });
  await settle();
  assert.deepEqual(commands(win), ["tts_available", "tts_speak", "tts_speak"]);
});

test("stop before the probe has answered true does nothing; after it, stops", async () => {
  const win = run(makeWindow({ tts: "pending" }));
  dispatch(win, { type: "pilmo.tts.stop" });
  assert.deepEqual(win.calls, []);
  dispatch(win, PING);
  dispatch(win, { type: "pilmo.tts.stop" });
  await settle();
  assert.deepEqual(commands(win), ["tts_available"]);
  win.pendingProbe.resolve(true);
  await settle();
  dispatch(win, { type: "pilmo.tts.stop" });
  await settle();
  assert.deepEqual(commands(win), ["tts_available", "tts_stop"]);
  assert.deepEqual({ ...win.calls[1].args }, {});
});

test("two pings in quick succession: only the first gets a pong", async () => {
  const win = run(makeWindow({ tts: "pending" }));
  const source = { postMessage: (data, to) => win.posted.push({ data: structuredClone(data), to }) };
  const origin = `https://app.${DOMAIN}`;
  dispatch(win, PING, origin, source);
  dispatch(win, PING, origin, source);
  await settle();
  assert.deepEqual(win.posted, []);
  win.pendingProbe.resolve(true);
  await settle();
  assert.deepEqual(win.posted, [{ data: PONG, to: origin }]);
  dispatch(win, PING, origin, source);
  await settle();
  assert.equal(win.posted.length, 2, "a later ping is answered from the known result");
  assert.deepEqual(commands(win), ["tts_available"]);
});

test("other messages under the prefix, and foreign messages, are ignored", async () => {
  const win = run(makeWindow());
  for (const data of [PONG, { type: "pilmo.tts.other" }, { type: "pilmo.ttsx.ping" }, { type: 5 }, "pilmo.tts.ping",
                      null, undefined, {}]) {
    dispatch(win, data);
  }
  await settle();
  assert.deepEqual(win.calls, []);
  assert.deepEqual(win.posted, []);
});

test("nothing throws into the page when the framework API is missing or fails", async () => {
  for (const options of [{ api: false }, { invokeThrows: true }]) {
    const win = run(makeWindow(options));
    for (const type of ["pilmo.tts.speak", "pilmo.tts.ping", "pilmo.tts.stop"]) {
      assert.doesNotThrow(() => dispatch(win, { type, text: "hi" }));
    }
    await settle();
    assert.deepEqual(win.posted, []);
  }
  const win = run(makeWindow());
  const source = { postMessage() { throw new Error("detached"); } };
  assert.doesNotThrow(() => dispatch(win, PING, win.origin, source));
  await settle();
});
