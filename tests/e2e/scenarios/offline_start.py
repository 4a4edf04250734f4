"""The offline page in the real program: started while its panel address cannot be reached, the
main window shows the offline page (title, messages, the error line with the web error status
12 for a refused connection) instead of the engine's error page; once the server is up, the
page's next retry loads exactly the start address, every query parameter intact (also ones that
could end a script string or close the script element), and the panel appears."""

import os
import time

import screen

PORT = 9443  # nothing listens here until the scenario starts a server
QUERY_VALUE = "</script><b>\"x\"</b>\\'"


def run(world):
    if not screen.have_tools(world):
        return
    web = world.web_host
    start = f"https://{web}:{PORT}/app/tessel?standalone=1&sv=1.0.0.2&q={QUERY_VALUE}"
    world.web.route("GET", "/app/tessel", world.web.calls_page("panel", []), host=web, port=PORT)
    world.start_shell(start)

    scratch = os.path.join(world.work, "scratch.png")
    world.wait_for("the offline page's background", lambda: screen.screen_pixel(40, 1000, scratch) == "0B1220",
                   timeout=30, poll=0.5)
    world.screenshot("offline")
    text = screen.wait_page_text(world, "Tessel", "error ")
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    world.check("Tessel" in lines, f"the offline page's heading is the window title: {lines!r}")
    world.check("The Pilmo server cannot be reached. Check the internet connection — we retry every 10 seconds."
                in lines, "the English line is shown")
    world.check_equal(lines[-1] if lines else "", "کدِ خطا · error 12", "the error line carries status 12 (refused)")

    up = time.monotonic()
    world.serve(PORT)

    def arrived():
        return world.web.seen(lambda r: r.port == PORT and r.path == "/app/tessel")

    first = world.wait_for("the retry after the server came up", arrived, timeout=12)[0]
    world.check(time.monotonic() - up <= 11, f"it came within one retry period: {time.monotonic() - up:.1f} s")
    world.check_equal(first.query.get("standalone"), ["1"], "the server got the first parameter")
    world.check_equal(first.query.get("sv"), ["1.0.0.2"], "and the second, after the \"&\"")
    world.check_equal(first.query.get("q"), [QUERY_VALUE], "and one holding </script> and quotes, unchanged")
    panel = world.wait_report("panel")["value"]
    world.check(panel["href"].startswith(f"https://{web}:{PORT}/app/tessel?standalone=1&sv=1.0.0.2&q="),
                "the panel is in the window: " + panel["href"])
    world.screenshot("panel")
