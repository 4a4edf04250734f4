// The framework's page-world API: window.__VELKA__.core.invoke and .event. Calls go out as
// window messages to the relay of the isolated world, which alone can reach native code; a reply
// comes back to this document only, as the JSON text in the detail of a "velka-ipc-reply" event.
// Installed once per document; never throws into the page.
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

    function invoke(cmd, args) {
      return new Promise(function (resolve, reject) {
        if (typeof cmd !== "string") {
          reject("invoke: the command must be a string");
          return;
        }
        var id = nextCallId++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          window.postMessage(callMessage(id, cmd, args), "*");
        } catch (e) {
          // Arguments that cannot be cloned (functions, DOM nodes) never leave the page.
          pending.delete(id);
          reject(errorText(e));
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
