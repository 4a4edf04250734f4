"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { makeWindow, run } = require("./fake_window.js");

const H = "https://app.pilmo.example";
const START = `${H}/app/tessel?standalone=1&sv=1.0.0.2`;

function scopeTarget(start, current, referrer = "") {
  const win = run(makeWindow({ panelUrl: null }));
  return win.__plScopeTarget(start, current, referrer);
}

test("scope target, each rule in turn", () => {
  const cases = [
    // [start, current, referrer, expected]
    ["not an address", `${H}/`, "", ""],
    [START, "::", "", ""],
    [START, `${H}/`, "", START],
    [START, H, "", START],
    [START, `${H}/index.html`, "", START],
    [START, `${H}/index.htm?x=1`, "", START],
    [START, `${H}/home#top`, "", START],
    [START, `${H}/home/`, "", ""],
    [START, `${H}/Home`, "", ""],
    [START, "https://other.pilmo.example/", "", ""],
    [START, "https://app.pilmo.example:8443/", "", ""],
    [START, "http://app.pilmo.example/", "", ""],
    [`${H}/`, `${H}/`, "", ""],
    [`${H}/app/`, `${H}/`, "", ""],
    [`${H}/apps/tessel`, `${H}/`, "", ""],
    [`${H}/app/browser`, `${H}/`, "", ""],
    [`${H}/app/browser/x`, `${H}/`, "", ""],
    [`${H}/app/browser2`, `${H}/`, "", `${H}/app/browser2`],
    [START, `${H}/app/tessel`, "", ""],
    [START, `${H}/app/tessel/settings`, `${H}/`, ""],
    [START, `${H}/app/tessel2`, `${H}/`, START],
    [START, `${H}/app/tessel2`, "", ""],
    [START, `${H}/?next=/app/x`, "", ""],
    [START, `${H}/?next`, "", ""],
    [START, `${H}/?a=1&ticket=`, "", ""],
    [START, `${H}/?nextx=1`, "", START],
    [START, `${H}/app/other`, `${H}/index.html`, START],
    [START, `${H}/app/other`, `${H}/app/tessel`, ""],
    [START, `${H}/app/other`, "https://elsewhere.example/", ""],
    [START, `${H}/app/other`, "garbage", ""],
    [START, `${H}/app/other?login=1`, `${H}/`, ""],
    // The start address comes back in the parser's normal form.
    ["HTTPS://APP.pilmo.example:443/app/tessel?q=a b", `${H}/`, "", `${H}/app/tessel?q=a%20b`],
  ];
  for (const [start, current, referrer, expected] of cases) {
    assert.equal(scopeTarget(start, current, referrer), expected, `${start} | ${current} | ${referrer}`);
  }
  for (const key of ["auth", "next", "redirect", "share", "pilmo_sso", "signin", "login", "ticket"]) {
    assert.equal(scopeTarget(START, `${H}/?${key}=1`), "", key);
  }
  assert.equal(scopeTarget(undefined, undefined, undefined), "");
});

function arrive(options) {
  return run(makeWindow({ href: `${H}/`, panelUrl: START, ...options }));
}

test("guard sends the top frame back only, and only with a panel start address", () => {
  assert.deepEqual(arrive({}).replaced, [START]);
  assert.deepEqual(arrive({ top: false }).replaced, []);
  for (const panelUrl of ["", 5, undefined]) {
    const win = run(makeWindow({ href: `${H}/`, panelUrl: null }));
    win.__PL_PANEL_URL = panelUrl;
    run(win);
    assert.deepEqual(win.replaced, [], String(panelUrl));
  }
  const once = arrive({});
  run(once);
  assert.deepEqual(once.replaced, [START], "a second copy in the same document does nothing");
});

test("bounce limiter: three in a row within 15 s, then stays until the last bounce is old", () => {
  const store = new Map();
  let now = 5_000_000;
  const results = [];
  const arriveAt = (t) => {
    const win = arrive({ stored: store, now: t });
    for (const [k, v] of win.store) store.set(k, v);
    results.push(win.replaced.length);
    return win;
  };
  arriveAt(now);
  arriveAt((now += 14_000));
  arriveAt((now += 14_000));
  const fourth = arriveAt((now += 14_000));
  assert.deepEqual(results, [1, 1, 1, 0]);
  assert.equal(fourth.store.get("pilmo.scope.bounce"), JSON.stringify({ n: 3, t: now - 14_000 }));
  arriveAt(now - 14_000 + 15_000);
  assert.deepEqual(results, [1, 1, 1, 0, 1], "15 s after the last bounce the count starts again");
  assert.equal(store.get("pilmo.scope.bounce"), `{"n":1,"t":${now + 1000}}`);
});

test("bounce record that is old, not an object, or holds no numbers counts from zero", () => {
  const now = 9_000_000;
  const cases = [
    [{ n: 7, t: now - 15_000 }, 1],
    [{ n: "3", t: now }, 1],
    [{ n: 3, t: String(now) }, 1],
    [[3, now], 1],
    [5, 1],
    [{ n: 2.9, t: now - 1 }, 3],
    [{ n: 2, t: now - 14_999 }, 3],
  ];
  for (const [record, n] of cases) {
    const win = arrive({ stored: [["pilmo.scope.bounce", JSON.stringify(record)]], now });
    assert.deepEqual(win.replaced, [START], JSON.stringify(record));
    assert.equal(win.store.get("pilmo.scope.bounce"), JSON.stringify({ n, t: now }), JSON.stringify(record));
  }
});

test("fall-back through the plb query key when session storage fails", () => {
  const withPlb = (n) => {
    const u = new URL(START);
    u.searchParams.set("plb", String(n));
    return u.href;
  };
  const cases = [
    [{ storage: "throws" }, `${H}/`, [withPlb(1)]],
    [{ storage: "missing" }, `${H}/`, [withPlb(1)]],
    [{ storage: "readonly" }, `${H}/`, [withPlb(1)]],
    [{ stored: [["pilmo.scope.bounce", "{not json"]] }, `${H}/`, [withPlb(1)]],
    [{ storage: "throws" }, `${H}/?plb=1`, [withPlb(2)]],
    [{ storage: "throws" }, `${H}/?plb=2`, []],
    [{ storage: "throws" }, `${H}/?x=1&plb=7`, []],
    [{ storage: "throws" }, `${H}/?plb=x&plb=5`, [withPlb(1)]],
    [{ storage: "throws" }, `${H}/#?plb=2`, []],
  ];
  for (const [options, href, replaced] of cases) {
    assert.deepEqual(arrive({ ...options, href }).replaced, replaced, `${JSON.stringify(options)} ${href}`);
  }
  const started = `${H}/app/tessel?plb=1&plb=1&a=b`;
  const win = run(makeWindow({ href: `${H}/`, panelUrl: started, storage: "throws" }));
  assert.deepEqual(win.replaced, [`${H}/app/tessel?plb=1&a=b`], "every old plb value is replaced");
  // The panel's other parameters keep their exact spelling.
  const spelled = `${H}/app/tessel?q=a%20b+c&e=&plb=9#frag`;
  const kept = run(makeWindow({ href: `${H}/`, panelUrl: spelled, storage: "throws" }));
  assert.deepEqual(kept.replaced, [`${H}/app/tessel?q=a%20b+c&e=&plb=1#frag`]);
});

test("a refused location change never throws into the page", () => {
  assert.doesNotThrow(() => arrive({ replaceThrows: true }));
  assert.doesNotThrow(() => arrive({ replaceThrows: true, storage: "throws" }));
});
