"""The launcher scope guard in the real webview: the panel's window sent to the site root of the
panel's host goes back to its start address, and four arrivals there within 15 s go back three
times (the session-storage bounce limit); the fourth stays on the launcher page."""

LAUNCHER = """<!doctype html><html><head><meta charset="utf-8"><title>launcher</title>
<script src="/e2e/report.js"></script></head>
<body style="margin:0;background:#6d597a;color:#fff;font:18px sans-serif"><h1 style="margin:24px">launcher</h1>
<script>
  // Reports only once it has stayed a while: a page the guard sends back is gone by then.
  setTimeout(() => window.e2e.report("launcher", {
    href: location.href,
    bounce: sessionStorage.getItem("pilmo.scope.bounce"),
  }), 2500);
</script></body></html>"""


def run(world):
    web = world.web_host
    start_target = "/app/tessel?standalone=1&sv=1.0.0.2"
    # The panel goes on to the launcher entry page every time it loads.
    world.web.route("GET", "/app/tessel", world.web.calls_page("panel", [], next_address="/"), host=web, port=443)
    world.web.route("GET", "/", LAUNCHER, host=web, port=443)
    world.start_shell()
    stayed = world.wait_report("launcher", timeout=40)["value"]

    def visits():
        return [r.target for r in world.web.seen(
            lambda r: r.method == "GET" and r.host == web and r.port == 443 and r.path in ("/", "/app/tessel"))]

    world.check_equal(visits(), [start_target, "/"] * 4,
                      "the root goes back to the start address three times, the fourth arrival stays")
    world.check_equal(stayed["href"], f"https://{web}/", "the window stays on the launcher page after three bounces")
    world.check(stayed["bounce"] is not None and stayed["bounce"].startswith('{"n":3,"t":'),
                f"the bounce record counts three: {stayed['bounce']!r}")
    world.screenshot()
    world.check_equal(visits(), [start_target, "/"] * 4, "and nothing more was loaded")
