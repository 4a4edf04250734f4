"""Addresses the webview cannot show keep the panel: a mailto: link goes to the desktop's mail
program (a recording xdg-open on PATH gets exactly the address as its one argument), an address of
an unknown scheme, from the top frame or a frame, is dropped with one bounded line on
standard error that carries none of the address, the app's own scheme is refused, and a download
link still downloads. No offline page appears: the panel's own document reports after it all."""

import json

from fake_program import FakeProgram

MAIL = "mailto:someone@pilmo.example"
# Long, with a secret and a line break in it: none of it may reach the log line.
FOO = "pilmo-foo://x/?token=secret-" + "A" * 4000 + "%0Afake line"
BAR = "pilmo-bar://y"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>links</title>
<script src="/e2e/report.js"></script></head>
<body style="margin:0;background:#264653;color:#fff;font:18px sans-serif"><h1 style="margin:24px">panel with links</h1>
<script>
  const STEPS = %s;
  const token = String(Math.random()).slice(2);
  // Each step waits until the harness has seen what it should cause (or gave up).
  const after = (name) => fetch("/after?step=" + name).catch(() => null);
  const link = (href) => { const a = document.createElement("a"); a.href = href; document.body.appendChild(a); a.click(); };
  (async () => {
    await window.e2e.report("ready", {token, href: location.href});
    link(STEPS.mail);
    await after("mail");
    location.href = STEPS.foo;
    await after("foo");
    const f = document.createElement("iframe");
    document.body.appendChild(f);
    f.contentWindow.location.href = STEPS.bar;
    await after("bar");
    link("/download.bin");
    await after("download");
    location.href = "velka://localhost/index.html";
    await new Promise((resolve) => setTimeout(resolve, 2000));
    window.e2e.report("still-here", {token, href: location.href});
  })();
</script></body></html>""" % json.dumps({"mail": MAIL, "foo": FOO, "bar": BAR})

DROPPED = 'velka: a navigation to a "%s:" address was dropped'


def run(world):
    from harness import Response

    web = world.web_host
    opener = FakeProgram(world.work, "xdg-open")
    shell = None

    def dropped(scheme):
        return shell is not None and (DROPPED % scheme) in shell.stderr()

    effects = {
        "mail": lambda: opener.runs(),
        "foo": lambda: dropped("pilmo-foo"),
        "bar": lambda: dropped("pilmo-bar"),
        "download": lambda: world.web.seen(lambda r: r.path == "/download.bin"),
    }

    def after(request):
        step = request.query.get("step", [""])[0]
        try:
            world.wait_for(f"the effect of step {step}", effects[step], timeout=20)
        except Exception:  # the checks below tell what is missing
            return world.web.empty_response(504)
        return world.web.empty_response(204)

    world.web.route("GET", "/app/tessel", PAGE, host=web, port=443)
    world.web.route("GET", "/after", after, host=web, port=443)
    download = Response(200, b"e2e download\n", "application/octet-stream",
                        {"Content-Disposition": 'attachment; filename="e2e-download.bin"'})
    world.web.route("GET", "/download.bin", lambda request: download, host=web, port=443)
    shell = world.start_shell(env=opener.env())
    ready = world.wait_report("ready")["value"]
    still = world.wait_report("still-here", timeout=60)["value"]
    world.check_equal(still, ready, "the panel's own document is still in the window after every link")
    world.check_equal(opener.runs(), [[MAIL]], "xdg-open got the mail address as its one argument, once")
    err = shell.stderr()
    for scheme in ("pilmo-foo", "pilmo-bar"):
        world.check_equal(err.count(DROPPED % scheme), 1, f"one line on standard error for the {scheme}: address")
    world.check("secret-" not in err and "AAAA" not in err and "fake line" not in err,
                "the line carries none of the address")
    world.check(all(len(line) < 200 for line in err.splitlines() if line.startswith("velka:")),
                "each line is short")
    world.check("velka://" not in err and DROPPED % "velka" not in err, "the app's scheme is refused without a line")
    loads = world.web.seen(lambda r: r.host == web and r.port == 443 and r.path == "/app/tessel")
    world.check_equal(len(loads), 1, "the panel was loaded once (no offline page, no retry)")
    world.screenshot()
