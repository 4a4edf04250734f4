"""The origin a call is judged by is the engine's origin of the calling document, whatever the
page does: a document of the panel's host that the server sandboxes has the origin "null" and is
refused, document.domain set to the bare domain changes nothing, and a call event the page makes
up itself cannot carry another origin or name."""

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><script src="/e2e/report.js"></script></head>
<body style="background:#2a9d8f;color:#fff;font:18px sans-serif"><h1>{{NAME}}</h1><script>
  const NAME = "{{NAME}}", DOMAIN = "{{DOMAIN}}", NEXT = "{{NEXT}}";
  // A call event of the page's own making, answered (or not) in the reply event.
  function forged(id, detail) {
    return new Promise((resolve) => {
      const got = (e) => {
        if (String(e.detail).startsWith('{"id":' + id + ",")) resolve(JSON.parse(e.detail));
      };
      document.addEventListener("velka-ipc-reply", got);
      document.dispatchEvent(new CustomEvent("velka-ipc-call", { detail }));
      setTimeout(() => resolve(null), 10000);
    });
  }
  (async () => {
    const value = { origin: self.origin, location: location.origin };
    if (DOMAIN) {
      try {
        document.domain = DOMAIN;
        value.domain = document.domain;
      } catch (e) {
        value.domain = e.name;
      }
    }
    value.ready = await window.e2e.call("pilmo_app_ready", {});
    value.injected = await forged(900001, '900001\\npilmo_app_ready\\nJ{},"o":"velka://localhost"}');
    value.aside = await forged(900002, '900002\\npilmo_app_ready\\nJ{}\\nvelka://localhost');
    value.claimed = await forged(900003, '900003\\npilmo_app_ready\\nJ{"o":"https://app.pilmo.example","c":"x"}');
    await window.e2e.report(NAME, value);
    if (NEXT) location.href = NEXT;
  })();
</script></body></html>"""


def run(world):
    from harness import Response

    web, domain, second = world.web_host, world.domain, world.second_host
    not_allowed = {"ok": False, "error": "Command pilmo_app_ready not allowed by ACL"}
    not_own = {"ok": False, "error": "ready: not the application's own page"}
    ready = {"ok": True, "value": None}
    # name, address, response headers, document.domain to set, what pilmo_app_ready answers
    stops = [
        ("sandboxed", f"https://{web}/app/tessel", {"Content-Security-Policy": "sandbox allow-scripts"}, "", not_allowed),
        ("web-domain", f"https://{web}/app/tessel?step=domain", {}, domain, ready),
        ("second-domain", f"https://{second}/probe", {}, domain, not_own),
    ]

    def page(i):
        name, _, headers, set_domain, _ = stops[i]
        text = PAGE
        for key, value in (("NAME", name), ("DOMAIN", set_domain), ("NEXT", stops[i + 1][1] if i + 1 < len(stops) else "")):
            text = text.replace("{{" + key + "}}", value)
        return lambda request: Response(200, text, headers=headers)

    panel = [page(0), page(1)]
    world.web.route("GET", "/app/tessel", lambda r: panel[1 if r.query.get("step") else 0](r), host=web, port=443)
    world.web.route("GET", "/probe", page(2), host=second, port=443)
    world.start_shell()

    for i, (name, address, _, set_domain, expected) in enumerate(stops):
        value = world.wait_report(name)["value"]
        if name == "sandboxed":
            world.check_equal(value["origin"], "null", "the sandboxed document's origin is opaque")
            world.check_equal(value["location"], f"https://{web}", "while its address is the panel's")
        else:
            world.check_equal(value["domain"], set_domain, f"{name}: document.domain is set")
        world.check_equal(value["ready"], expected, f"{name}: pilmo_app_ready is judged by the document's origin")
        world.check_equal(value["injected"], {"id": 900001, "ok": False, "error": "malformed IPC message"},
                          f"{name}: arguments cannot close the call and name an origin")
        world.check_equal(value["aside"], {"id": 900002, "ok": False, "error": "malformed IPC message"},
                          f"{name}: nothing can follow the arguments")
        world.check_equal({k: v for k, v in (value["claimed"] or {}).items() if k != "id"}, expected,
                          f"{name}: an origin among the arguments is only an argument")
