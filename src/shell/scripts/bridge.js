// Desktop bridge, run at the creation of every document of a shell window, before the page's own
// scripts. Two independent blocks; neither ever throws into the page.

// Speech bridge: the panel posts "pilmo.tts.*" messages to its parent, which in a top-level window
// is the window itself. We answer them with the native speech commands; a ping gets a pong only
// when native speech exists, so without one the panel keeps its own in-browser speech.
(function () {
  "use strict";
  try {
    if (window.__PILMO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__PILMO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__PILMO_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  // Filled in by the build from its platform-domain setting.
  var PLATFORM_DOMAIN = "@PILMO_DOMAIN@".toLowerCase();
  var MAX_TEXT = 400;
  var DEFAULT_LANG = "fa-IR";
  var PREFIX = "pilmo.tts.";
  var P = Promise;
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function noop() {}

  function ownOrigin() {
    return typeof window.origin === "string" ? window.origin : String(window.location.origin);
  }

  function isTrustedOrigin(origin) {
    try {
      if (origin === ownOrigin()) return true;
      var host = new URL(origin).hostname.toLowerCase();
      if (host === "localhost" || host === "127.0.0.1") return true;
      if (!PLATFORM_DOMAIN) return false;
      return host === PLATFORM_DOMAIN ||
        (host.length > PLATFORM_DOMAIN.length &&
         host.slice(-(PLATFORM_DOMAIN.length + 1)) === "." + PLATFORM_DOMAIN);
    } catch (e) {
      return false;
    }
  }

  function invoke(cmd, args) {
    try {
      var api = window.__VELKA__;
      if (!api || !api.core || typeof api.core.invoke !== "function") return undefined;
      return api.core.invoke(cmd, args);
    } catch (e) {
      return undefined;
    }
  }

  // Replies of speak and stop are not looked at; a rejection must not surface as unhandled.
  function fireAndForget(cmd, args) {
    try {
      var r = invoke(cmd, args);
      if (r && typeof r.then === "function") P.resolve(r).then(noop, noop);
    } catch (e) {}
  }

  // Once per document. While the first probe waits for its reply, later callers get false.
  function probeNativeTts() {
    if (nativeTtsProbed) return P.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var reply = invoke("tts_available", {});
    var thenable = false;
    try {
      thenable = !!reply && typeof reply.then === "function";
    } catch (e) {}
    if (!thenable) {
      nativeTtsAvailable = false;
      return P.resolve(false);
    }
    return P.resolve(reply).then(function (value) {
      nativeTtsAvailable = !!value;
      return nativeTtsAvailable;
    }, function () {
      nativeTtsAvailable = false;
      return false;
    });
  }

  function speechText(value) {
    if (typeof value !== "string") return "";
    var text = value.slice(0, MAX_TEXT);
    // A cut through a surrogate pair would leave half a character, which no JSON reader accepts.
    var last = text.charCodeAt(text.length - 1);
    if (text.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1);
    return text.trim();
  }

  function speak(data) {
    var text = speechText(data.text);
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    probeNativeTts().then(function (available) {
      if (available) fireAndForget("tts_speak", { text: text, lang: lang, rate: rate });
    }).then(noop, noop);
  }

  function pong(event) {
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        var target = event.source || window;
        target.postMessage({ type: "pilmo.tts.pong" }, event.origin === "null" ? "*" : event.origin);
      } catch (e) {}
    }).then(noop, noop);
  }

  function handle(event) {
    var data = event.data;
    if (!data || typeof data.type !== "string" || data.type.indexOf(PREFIX) !== 0) return;
    if (!isTrustedOrigin(event.origin)) return;
    switch (data.type) {
      case "pilmo.tts.speak":
        speak(data);
        break;
      case "pilmo.tts.stop":
        if (nativeTtsAvailable) fireAndForget("tts_stop", {});
        break;
      case "pilmo.tts.ping":
        pong(event);
        break;
      default:
        break;
    }
  }

  try {
    window.addEventListener("message", function (event) {
      try {
        handle(event);
      } catch (e) {}
    });
  } catch (e) {}
})();

// Launcher scope guard: a window shows its own panel. When its top frame lands on the platform's
// launcher entry page on the panel's own host, send it back to the panel's start address, with a
// bounce limiter so that a start address that itself leads to the launcher cannot loop forever.
(function () {
  "use strict";
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "pilmo_sso", "signin", "login", "ticket"];
  var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var EXCLUDED_PREFIX = "/app/browser";
  var BOUNCE_KEY = "pilmo.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var FALLBACK_KEY = "plb";
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_PATHS.indexOf(path) >= 0;
  }

  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function scopeTarget(startAddress, currentAddress, referrer) {
    try {
      var start;
      var current;
      try {
        start = new URL(String(startAddress));
        current = new URL(String(currentAddress));
      } catch (e) {
        return "";
      }
      if (!sameOrigin(start, current)) return "";
      var panel = /^\/app\/([^\/]+)/.exec(start.pathname);
      if (!panel) return "";
      var prefix = "/app/" + panel[1];
      if (prefix === EXCLUDED_PREFIX) return "";
      var path = current.pathname;
      if (path === prefix || path.indexOf(prefix + "/") === 0) return "";
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (current.searchParams.has(KEEP_PARAMS[i])) return "";
      }
      if (isLauncherEntry(path)) return start.href;
      if (referrer) {
        var from;
        try {
          from = new URL(String(referrer));
        } catch (e) {
          return "";
        }
        // A page that the launcher entry page opened is the launcher's choice, whichever panel it names.
        if (sameOrigin(from, start) && isLauncherEntry(from.pathname)) return start.href;
      }
      return "";
    } catch (e) {
      return "";
    }
  }

  function replaceLocation(address) {
    try {
      window.location.replace(address);
    } catch (e) {}
  }

  // Sets one query key like URLSearchParams.set (first kept, later ones dropped) but leaves every
  // other parameter byte for byte as it was, so the panel's own query is not re-encoded.
  function withQueryKey(address, key, value) {
    var url = new URL(address);
    var parts = url.search ? url.search.slice(1).split("&") : [];
    var out = [];
    var done = false;
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf("=");
      var name = eq < 0 ? parts[i] : parts[i].slice(0, eq);
      if (name !== key) {
        out.push(parts[i]);
      } else if (!done) {
        out.push(key + "=" + value);
        done = true;
      }
    }
    if (!done) out.push(key + "=" + value);
    url.search = "?" + out.join("&");
    return url.href;
  }

  // Without session storage the count travels in the address itself.
  function fallbackBounce(target, current) {
    try {
      var seen = 0;
      try {
        var m = /[?&]plb=(\d*)/.exec(current);
        seen = m && m[1] ? parseInt(m[1], 10) : 0;
      } catch (e) {
        seen = 0;
      }
      if (seen >= FALLBACK_LIMIT) return;
      replaceLocation(withQueryKey(target, FALLBACK_KEY, String(seen + 1)));
    } catch (e) {}
  }

  function bounce(target, current) {
    try {
      var now = Date.now();
      var n = 0;
      var stored = window.sessionStorage.getItem(BOUNCE_KEY);
      if (stored !== null && stored !== undefined) {
        var record = JSON.parse(stored);
        if (record && typeof record === "object" && typeof record.t === "number" &&
            now - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
          n = record.n | 0;
        }
      }
      // At the limit the record stays as it is, so bouncing resumes once the last bounce is old enough.
      if (n >= BOUNCE_LIMIT) return;
      window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    } catch (e) {
      fallbackBounce(target, current);
      return;
    }
    replaceLocation(target);
  }

  try {
    if (window.__PL_SCOPE_GUARD__) return;
    window.__PL_SCOPE_GUARD__ = true;
    window.__plScopeTarget = scopeTarget;
    if (window.top !== window.self) return;
    var start = window.__PL_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var current = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, current, referrer);
    if (!target) return;
    bounce(target, current);
  } catch (e) {}
})();
