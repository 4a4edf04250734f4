// The framework's page-world API: window.__VELKA__.core.invoke and .event. Calls go out in DOM
// events or window messages to the relay of the isolated world, which alone can reach native
// code; a reply comes back to this document only, as the JSON text in the detail of a
// "velka-ipc-reply" event. Installed once per document; never throws into the page.
(function () {
  "use strict";
  try {
    if (window.__VELKA__) return;

    var pending = new Map(); // call id -> { resolve, reject }
    var nextCallId = 1;
    var handlers = new Map(); // handler id -> { event, handler }
    var nextHandlerId = 1;

    function errorText(e) {
      try {
        return typeof e === "string" ? e : String((e && e.message) || e);
      } catch (_) {
        return "error";
      }
    }

    // On the document, not the window: the window outlives this document, the document does not.
    document.addEventListener("velka-ipc-reply", function (e) {
      try {
        if (typeof e.detail !== "string") return;
        var data = JSON.parse(e.detail);
        var call = data !== null && typeof data === "object" ? pending.get(data.id) : undefined;
        if (!call) return;
        pending.delete(data.id);
        if (data.ok === true) call.resolve(data.value);
        else call.reject(typeof data.error === "string" ? data.error : errorText(data.error));
      } catch (_) {
        // A malformed reply is not ours to report.
      }
    });

    // A long text argument (an installer chunk) goes to the relay in a DOM event, which hands a
    // string to another script world as it stands; inside the window message it would be copied
    // twice. The relay answers with a token the call then names; without one the text stays in
    // the message.
    var kLongText = 65536;
    var textToken = null;
    window.addEventListener("velka-ipc-text-token", function (e) {
      textToken = typeof e.detail === "string" ? e.detail : null;
    });

    function longTextKey(args) {
      if (args === null || typeof args !== "object" || Array.isArray(args)) return null;
      var key = null;
      Object.keys(args).forEach(function (k) {
        var v = args[k];
        if (typeof v === "string" && v.length >= kLongText && (key === null || v.length > args[key].length)) key = k;
      });
      return key;
    }

    function callMessage(id, cmd, args) {
      var message = { __velkaIpc: "call", id: id, cmd: cmd, payload: args === undefined ? {} : args };
      var key = longTextKey(args);
      if (key === null) return message;
      textToken = null;
      window.dispatchEvent(new CustomEvent("velka-ipc-text", { detail: args[key] }));
      var token = textToken;
      textToken = null;
      if (token === null) return message;
      var rest = Object.assign({}, args);
      rest[key] = "";
      message.payload = rest;
      message.text = { key: key, token: token };
      return message;
    }

    // Most calls go to the relay in a synchronous "velka-ipc-call" event on this document, whose
    // detail is the text "<id>\n<command>\n" and then "J" and the arguments' JSON, or "T", the
    // long text's member and token, and the JSON of the other arguments. Bytes, names that the
    // lines cannot carry, and a long text the relay gave no token for go as window messages; while
    // one of those is unanswered, the calls after it go the same way, so that calls reach native
    // code in the order they were made.
    var messageCalls = 0;
    var hasLineBreak = function (t) {
      return t.indexOf("\n") !== -1;
    };
    var wellFormed = function (t) {
      return typeof t.isWellFormed === "function" ? t.isWellFormed() : !/[\uD800-\uDFFF]/.test(t);
    };
    // What a structured clone would refuse, JSON would silently drop.
    function refuseUnsendable(_, value) {
      if (typeof value === "function" || typeof value === "symbol") {
        throw new TypeError("invoke: a " + typeof value + " cannot be sent");
      }
      return value;
    }

    // One event object, filled in afresh for each call (the engine keeps its wrapper in the
    // relay's world); a call made while it is being dispatched gets an event of its own.
    var callEvent = new CustomEvent("velka-ipc-call");
    var calling = false;
    function dispatchCall(detail) {
      if (calling) {
        document.dispatchEvent(new CustomEvent("velka-ipc-call", { detail: detail }));
        return;
      }
      calling = true;
      try {
        callEvent.initCustomEvent("velka-ipc-call", false, false, detail);
        document.dispatchEvent(callEvent);
      } finally {
        calling = false;
      }
    }

    function eventCall(id, cmd, args) {
      if (messageCalls > 0 || hasLineBreak(cmd) || !wellFormed(cmd)) return null;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return null;
      var head = id + "\n" + cmd + "\n";
      if (args === undefined) return head + "J{}";
      var key = longTextKey(args);
      if (key === null) return head + "J" + JSON.stringify(args, refuseUnsendable);
      if (hasLineBreak(key)) return null;
      var rest = Object.assign({}, args);
      rest[key] = "";
      var body = JSON.stringify(rest, refuseUnsendable);
      textToken = null;
      window.dispatchEvent(new CustomEvent("velka-ipc-text", { detail: args[key] }));
      var token = textToken;
      textToken = null;
      if (token === null) return null;
      return head + "T" + key + "\n" + token + "\n" + body;
    }

    function invoke(cmd, args) {
      return new Promise(function (resolve, reject) {
        if (typeof cmd !== "string") {
          reject("invoke: the command must be a string");
          return;
        }
        var id = nextCallId++;
        try {
          var detail = eventCall(id, cmd, args);
          if (detail !== null) {
            pending.set(id, { resolve: resolve, reject: reject });
            dispatchCall(detail);
            return;
          }
          var message = callMessage(id, cmd, args);
          messageCalls++;
          var settle = function (f) {
            return function (v) {
              messageCalls--;
              f(v);
            };
          };
          pending.set(id, { resolve: settle(resolve), reject: settle(reject) });
          window.postMessage(message, "*");
        } catch (e) {
          // Arguments that cannot be sent (functions, symbols, cycles) never leave the page.
          if (pending.has(id)) pending.get(id).reject(errorText(e));
          else reject(errorText(e));
          pending.delete(id);
        }
      });
    }

    function unlisten(event, id) {
      handlers.delete(id);
      return invoke("plugin:event|unlisten", { event: event, eventId: id });
    }

    function listen(event, handler) {
      if (typeof handler !== "function") return Promise.reject("listen: the handler must be a function");
      var id = nextHandlerId++;
      handlers.set(id, { event: event, handler: handler });
      return invoke("plugin:event|listen", { event: event, handler: id }).then(
        function () {
          return function () {
            return unlisten(event, id);
          };
        },
        function (error) {
          handlers.delete(id);
          throw error;
        }
      );
    }

    function dispatch(event, payload) {
      handlers.forEach(function (entry, id) {
        if (entry.event !== event) return;
        try {
          entry.handler({ event: event, payload: payload, id: id });
        } catch (e) {
          try {
            console.error(e);
          } catch (_) {}
        }
      });
    }

    var api = {
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({
        listen: listen,
        unlisten: unlisten,
        emit: function (event, payload) {
          return invoke("plugin:event|emit", { event: event, payload: payload });
        },
        emitTo: function (target, event, payload) {
          return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
        },
        __dispatch: dispatch,
      }),
    };
    Object.defineProperty(window, "__VELKA__", { value: Object.freeze(api), enumerable: false });
  } catch (_) {
    // Never break the page that hosts us.
  }
})();
