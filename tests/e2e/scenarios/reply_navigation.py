"""Replies belong to the document that made the call. The panel makes a call whose answer the
fake API holds, fires a burst of cheap calls and leaves by a link, location.assign, a 302, a meta
refresh and open(url, "_self"), for a page on another host and for one on its own host. The next
document listens for window messages and the framework's event names from its first script on;
the held call is answered only once it stands, and it receives nothing."""

import threading
import time
import urllib.parse

from harness import Response

METHODS = ("link", "assign", "redirect", "refresh", "open_self")


def run(world):
    web, foreign = world.web_host, world.domain
    rounds = [(m, host) for m in METHODS for host in (foreign, web)]
    arrived = [threading.Event() for _ in rounds]
    settled = [threading.Event() for _ in rounds]

    def panel_address(i):
        return f"https://{web}/app/tessel?round={i}"

    def probe_address(i):
        return f"https://{rounds[i][1]}/landing?round={i}"

    def round_of(request):
        return int(request.query.get("round", ["0"])[0])

    def panel(request):
        i = round_of(request)
        method = rounds[i][0]
        target = probe_address(i)
        if method == "redirect":
            target = f"https://{web}/bounce?to=" + urllib.parse.quote(target, safe="")
        head = f'<meta http-equiv="refresh" content="1;url={target}">' if method == "refresh" else ""
        return world.web.page_response("reply_panel.html", {"ROUND": str(i), "METHOD": method, "TARGET": target,
                                                            "HEAD": head})

    def bounce(request):
        return Response(302, b"", headers={"Location": request.query["to"][0]})

    def probe(request):
        i = round_of(request)
        next_address = panel_address(i + 1) if i + 1 < len(rounds) else ""
        return world.web.page_response("reply_probe.html", {"ROUND": str(i), "NEXT": next_address})

    def ticket(request):
        # The held call: answered once the next document has reported that it stands.
        i = int(request.headers.get("Authorization", "").rsplit("-", 1)[-1])
        arrived[i].wait(60)
        settled[i].set()
        return Response.json({"error": "refused"}, 401)

    def settle(request):
        i = round_of(request)
        settled[i].wait(60)
        time.sleep(1.0)  # for the answer to reach the web engine
        return Response(200, "settled", "text/plain")

    world.web.route("GET", "/app/tessel", panel, host=web, port=443)
    world.web.route("GET", "/bounce", bounce, host=web, port=443)
    world.web.route("GET", "/landing", probe, port=443)
    world.web.route("GET", "/settled", settle, port=443)
    world.web.route("POST", "/api/sso/ticket", ticket, host=web, port=443)
    shell = world.start_shell()

    for i, (method, host) in enumerate(rounds):
        what = f"{method} to {host}"
        got = world.wait_report(f"arrived-{i}", timeout=60)
        arrived[i].set()
        world.check_equal(got["value"]["href"], probe_address(i), f"{what}: the next document stands")
        report = world.wait_report(f"received-{i}", timeout=60)
        held = world.web.seen(lambda r, i=i: r.path == "/api/sso/ticket"
                              and r.headers.get("Authorization") == f"Bearer held-{i}")
        world.check_equal(len(held), 1, f"{what}: the held call was in flight")
        world.check(settled[i].is_set(), f"{what}: the held call was answered while the next document stood")
        world.check_equal(report["value"]["received"], [], f"{what}: the next document receives nothing")

    world.check(shell.running(), "the program is still running")
