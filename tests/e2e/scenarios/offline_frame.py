"""A failing embedded frame does not bring the offline page: the panel's frames on a port where
nothing listens and on a name that does not resolve fail, and the panel stays in the window."""

import screen


def run(world):
    web = world.web_host
    frames = [f"https://{web}:9445/refused", f"https://nowhere.{world.domain}/unresolved"]
    page = """<!doctype html><html><head><meta charset="utf-8"><title>frames</title>
<script src="/e2e/report.js"></script></head>
<body style="margin:0;background:#2a9d8f;color:#fff;font:18px sans-serif"><h1 style="margin:24px">panel with failing frames</h1>
<script>
  const FRAMES = %s;
  for (const src of FRAMES) {
    const f = document.createElement("iframe");
    f.src = src;
    f.style = "width:600px;height:140px;margin:24px;border:2px solid #e63946";
    document.body.appendChild(f);
  }
  window.e2e.report("frames-added", {href: location.href});
  // Still here once the frames have long failed: no offline page has replaced the document.
  setTimeout(() => window.e2e.report("still-here", {href: location.href}), 4000);
</script></body></html>""" % repr(frames).replace("'", '"')
    world.web.route("GET", "/app/tessel", page, host=web, port=443)
    world.start_shell()
    done = world.wait_report("frames-added")["value"]
    still = world.wait_report("still-here")["value"]
    world.check_equal(still["href"], done["href"], "the panel is still in the window after its frames failed")
    loads = world.web.seen(lambda r: r.host == web and r.port == 443 and r.path == "/app/tessel")
    world.check_equal(len(loads), 1, "the panel was loaded once (no offline page, no retry)")
    if not screen.tools_missing():
        text = screen.wait_page_text(world, "Tessel", "panel with failing frames")
        world.check("panel with failing frames" in text and "error " not in text,
                    f"the window shows the panel, not the offline page: {text!r}")
    world.screenshot()
