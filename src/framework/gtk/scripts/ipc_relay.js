// Runs in the isolated world "velka-ipc", top frame only. Page code cannot reach this world, so
// the message handler below is out of its reach. Calls come in as events on this document or as
// window messages of the top document's own; the origin sent with them is the engine's, never the
// page's.
// A reply goes back to the document that made the call, in a synchronous "velka-ipc-reply" event on
// that document whose detail is the reply's JSON text ({"id", "ok", "value" | "error"}): a string
// passes between worlds as it stands, and the page world parses it once.
(() => {
  const handler = window.webkit.messageHandlers.velka;
  // `window` is a WindowProxy: after a navigation it stands for the next document. The calling
  // document is this one, kept here; once it is no longer the frame's document, its replies are
  // dropped.
  const doc = document;
  // One event object, filled in afresh for each reply: the engine then keeps its wrapper in the page
  // world instead of making one per reply. A reply made while that one is being dispatched gets an
  // event of its own.
  const replyEvent = new CustomEvent("velka-ipc-reply");
  let replying = false;
  const dispatchReply = (detail) => {
    if (replying) {
      doc.dispatchEvent(new CustomEvent("velka-ipc-reply", { detail }));
      return;
    }
    replying = true;
    try {
      replyEvent.initCustomEvent("velka-ipc-reply", false, false, detail);
      doc.dispatchEvent(replyEvent);
    } finally {
      replying = false;
    }
  };
  const answer = (id, text) => {
    if (window.document !== doc) return;
    dispatchReply('{"id":' + id + "," + text.slice(1));
  };
  const reply = (id, outcome) => answer(id, JSON.stringify(outcome));
  // The native side answers with the JSON text of {"ok", "value" | "error"}.
  const dropped = '{"ok":false,"error":"the call was dropped without an answer"}';
  // Typed arrays reach native code as plain objects; bytes travel as a string of code units
  // 0-255 after a JSON header line instead.
  const bytesMessage = (header, bytes) => {
    const parts = ["B" + JSON.stringify(header) + "\n"];
    for (let i = 0; i < bytes.length; i += 8192) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    }
    return parts.join("");
  };
  // A long text argument (an installer chunk) travels after the header line as it stands: inside
  // the JSON the native side would scan it character by character. A text with a lone surrogate
  // keeps the JSON form, whose escapes the native side refuses. isWellFormed answers at once for
  // a text of 8-bit characters; the scan is for engines without it.
  const kLongText = 65536;
  const wellFormed = (t) => (typeof t.isWellFormed === "function" ? t.isWellFormed() : !/[\uD800-\uDFFF]/.test(t));
  const callMessage = (c, o, p) => {
    if (p !== null && typeof p === "object" && !Array.isArray(p)) {
      let key = null;
      for (const k of Object.keys(p)) {
        const v = p[k];
        if (typeof v === "string" && v.length >= kLongText && (key === null || v.length > p[key].length)) key = k;
      }
      if (key !== null && wellFormed(p[key])) {
        const rest = Object.assign({}, p);
        rest[key] = "";
        return "S" + JSON.stringify({ c, o, p: rest, s: key }) + "\n" + p[key];
      }
    }
    return JSON.stringify({ c, o, p: p === undefined ? {} : p });
  };
  // Long texts the page API hands over in a DOM event (a string passes between worlds without a
  // copy), kept by a token of ours until the call naming it comes. Calls come in the order their
  // texts did, so a call also drops any older text no call claimed.
  const texts = new Map();
  let nextText = 1;
  addEventListener("velka-ipc-text", (e) => {
    if (typeof e.detail !== "string") return;
    const token = String(nextText++);
    texts.set(token, e.detail);
    dispatchEvent(new CustomEvent("velka-ipc-text-token", { detail: token }));
  });
  const claimText = (token) => {
    const text = typeof token === "string" ? texts.get(token) : undefined;
    if (text === undefined) return undefined;
    for (const t of texts.keys()) {
      texts.delete(t);
      if (t === token) break;
    }
    return text;
  };
  // At most kInFlight calls wait on native code at a time; the rest wait here, in order. A page
  // sends calls faster than the main loop answers them, and a queue there that never empties
  // starves everything else the loop does: with 256 waiting, a window closed amid a flood was
  // still open 20 s later. A few keep the engine's pipe full while the loop still gets its turns.
  const kInFlight = 16;
  let inFlight = 0;
  let queued = [];
  let next = 0;
  const settled = () => {
    inFlight--;
    if (next < queued.length) {
      const [id, msg] = queued[next];
      queued[next++] = undefined;
      if (next === queued.length) {
        queued = [];
        next = 0;
      }
      send(id, msg);
    }
  };
  const send = (id, msg) => {
    if (inFlight >= kInFlight) {
      queued.push([id, msg]);
      return;
    }
    inFlight++;
    handler.postMessage(msg).then(
      (r) => {
        settled();
        answer(id, typeof r === "string" && r.startsWith('{"ok":') ? r : dropped);
      },
      (err) => {
        settled();
        reply(id, { ok: false, error: String(err) });
      });
  };
  // A call in a "velka-ipc-call" event on this document: "<id>\n<command>\n" and then "J" and the
  // arguments' JSON, or "T", the long text's member, its token and the JSON of the other arguments.
  // Only scripts that can reach this document can dispatch on it, that is its own (a frame of
  // another origin cannot), and the origin is not taken from the event: it is the engine's origin
  // of this document, read at the call, so document.domain changes nothing and an opaque origin
  // reads "null". Once the frame shows another document, calls here are refused: `window` would
  // then speak for that one.
  doc.addEventListener("velka-ipc-call", (e) => {
    const d = e.detail;
    if (typeof d !== "string" || window.document !== doc) return;
    const a = d.indexOf("\n");
    const b = a < 0 ? -1 : d.indexOf("\n", a + 1);
    if (b < 0) return;
    const id = Number(d.slice(0, a));
    if (a === 0 || !Number.isSafeInteger(id)) return;
    const cmd = d.slice(a + 1, b);
    const origin = window.origin;
    if (!wellFormed(cmd) || typeof origin !== "string" || origin.indexOf("\n") !== -1) {
      reply(id, { ok: false, error: "malformed IPC message" });
      return;
    }
    const form = d[b + 1];
    if (form === "J") {
      // The native side reads the origin and the name by their lines and the arguments as JSON
      // of their own, so no text of the page's can stand in for either.
      send(id, "C" + origin + "\n" + d.slice(a + 1, b + 1) + d.slice(b + 2));
      return;
    }
    if (form !== "T") {
      reply(id, { ok: false, error: "malformed IPC message" });
      return;
    }
    const c = d.indexOf("\n", b + 2);
    const t = c < 0 ? -1 : d.indexOf("\n", c + 1);
    const text = t < 0 ? undefined : claimText(d.slice(c + 1, t));
    let p;
    try {
      p = text === undefined ? undefined : JSON.parse(d.slice(t + 1));
    } catch (_) {}
    if (text === undefined || p === null || typeof p !== "object" || Array.isArray(p)) {
      reply(id, { ok: false, error: "the call's long text is missing" });
      return;
    }
    p[d.slice(b + 2, c)] = text;
    let msg;
    try {
      msg = callMessage(cmd, origin, p);
    } catch (err) {
      reply(id, { ok: false, error: "arguments are not serialisable: " + err });
      return;
    }
    send(id, msg);
  });
  addEventListener("message", (e) => {
    const d = e.data;
    // isTrusted: page code can dispatch a MessageEvent of its own making, with any origin and
    // source; only one the engine delivered for a postMessage carries the engine's origin.
    if (!e.isTrusted || e.source !== window || !d || d.__velkaIpc !== "call") return;
    const id = d.id;
    if (!Number.isSafeInteger(id)) return;  // no way to answer it
    let p = d.payload;
    if (d.text !== undefined) {
      const t = d.text;
      const text = t !== null && typeof t === "object" ? claimText(t.token) : undefined;
      if (text === undefined || typeof t.key !== "string" || p === null || typeof p !== "object" || Array.isArray(p)) {
        reply(id, { ok: false, error: "the call's long text is missing" });
        return;
      }
      p = Object.assign({}, p);
      p[t.key] = text;
    }
    let msg;
    if (p instanceof ArrayBuffer) {
      msg = bytesMessage({ c: String(d.cmd), o: e.origin }, new Uint8Array(p));
    } else if (ArrayBuffer.isView(p)) {
      msg = bytesMessage({ c: String(d.cmd), o: e.origin }, new Uint8Array(p.buffer, p.byteOffset, p.byteLength));
    } else {
      let text;
      try {
        text = callMessage(String(d.cmd), e.origin, p);
      } catch (err) {
        reply(id, { ok: false, error: "arguments are not serialisable: " + err });
        return;
      }
      msg = text;
    }
    send(id, msg);
  });
})();
