"""Pages that the access table admits but that are not the panel (the second host, a subdomain)
call the gated commands while the main window's address already names the panel's host: after
sending the top frame to a path of their own that redirects (302) to a panel-host address that
answers 204, a download or the panel page itself, and after a forget, while the watcher's reload
of the start address is on its way. The panel-host answer is held until the page has made its
calls, so every call lands while the old page is live and the address is the panel's. Every one
gets "no" or the gate's text, the fake auth API is asked nothing, and neither the vault nor the
signed-out marker moves."""

import json
import threading

from harness import Response, Web
from signin_fixture import FakeAuth, log_lines, marker, read_record, results_of

GATE = "gate: not the application's own page"
READY = "ready: not the application's own page"
WATCHER_LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


def run(world):
    world.start_keyring()
    auth = FakeAuth(world)
    web = world.web_host
    access, ticket = auth.issue_access(), auth.issue_ticket()
    calls = [("pilmo_signin_state", {}, "no"), ("pilmo_gate_show", {}, GATE), ("pilmo_app_ready", {}, READY),
             ("pilmo_signin_mint", {"access": access}, "no"), ("pilmo_signin_share", {"ticket": ticket}, "no"),
             ("pilmo_signin_forget_here", {}, "no")]
    expected = [{"ok": False, "error": error} for _, _, error in calls]
    races = [(host, kind) for host in (world.second_host, world.sub_host) for kind in ("204", "download", "panel")]
    races += [(world.second_host, "forget"), (world.sub_host, "forget")]
    names = [f"{kind}-from-{host.split('.')[0]}" for host, kind in races]
    arrived = [threading.Event() for _ in races]
    release = [threading.Event() for _ in races]
    answered = [threading.Event() for _ in races]
    markers = {}  # race index -> the marker when the panel's host was asked
    start = f"https://{web}/app/tessel?e2e=race"

    def race_address(i):
        return f"https://{races[i][0]}/race?i={i}" if i < len(races) else ""

    def index(request):
        return int(request.query["i"][0])

    def race_page(request):
        i = index(request)
        host, kind = races[i]
        return Web.page_response("gate_race.html", {
            "NAME": names[i], "INDEX": str(i), "GO": f"/hop?i={i}" if kind != "forget" else "",
            "CALLS": json.dumps([{"cmd": c, "args": a} for c, a, _ in calls]),
            "AFTER": "true" if kind in ("204", "download") else "false", "NEXT": race_address(i + 1),
        })

    def hop(request):
        i = index(request)
        return Response(302, b"", headers={"Location": f"https://{web}/land?i={i}",
                                           "Set-Cookie": f"hop{i}=1; Max-Age=3600; Path=/; Secure"})

    def hold(i):
        markers[i] = marker(world)
        arrived[i].set()
        release[i].wait(60)

    def land(request):
        i = index(request)
        hold(i)
        kind = races[i][1]
        if kind == "204":
            response = Web.empty_response(204)
        elif kind == "download":
            response = Response(200, b"not a page\n", "application/octet-stream",
                                headers={"Content-Disposition": 'attachment; filename="race.bin"'})
        else:
            response = world.web.calls_page(f"landed-{i}", [], next_address=race_address(i + 1))
        answered[i].set()
        return response

    starts = []

    def start_page(request):
        starts.append(request)
        if len(starts) == 1:
            return world.web.calls_page("start", [], next_address=race_address(0))
        # The watcher's reload after a forget race: held like a landing.
        i = next(i for i, (_, kind) in enumerate(races) if kind == "forget" and not arrived[i].is_set())
        hold(i)
        return world.web.calls_page(f"landed-{i}", [], next_address=race_address(i + 1))

    def released(request):
        answered[index(request)].wait(60)
        return Response(200, "go", "text/plain")

    for host in (world.second_host, world.sub_host):
        world.web.route("GET", "/race", race_page, host=host, port=443)
        world.web.route("GET", "/hop", hop, host=host, port=443)
        world.web.route("GET", "/released", released, host=host, port=443)
    world.web.route("GET", "/land", land, host=web, port=443)
    world.web.route("GET", "/app/tessel", start_page, host=web, port=443)

    shell = world.start_shell(start)
    world.wait_report("start")
    for i, ((host, kind), name) in enumerate(zip(races, names)):
        world.wait_report(name)
        during = world.wait_report(name + "-during")
        value = during["value"]
        world.check_equal(during["_from"], f"https://{host}:443", f"{name}: the calls come from the page that is not the panel")
        world.check(value["moved"] and arrived[i].is_set(), f"{name}: the top frame was on its way to the panel's host before the calls")
        if kind == "forget":
            world.check_equal(value["forget"], {"ok": True, "value": False}, f"{name}: the forget itself (no gate)")
        world.check_equal(value["polled"], ["no"], f"{name}: the gate stays shut while the address names the panel's host")
        world.check_equal(results_of(during), expected, f"{name}: every gated call refused while the panel's host loads")
        world.check_equal(marker(world), markers[i], f"{name}: the marker did not move")
        release[i].set()
        if kind in ("204", "download"):
            after = world.wait_report(name + "-after")
            world.check_equal(after["value"]["polled"], ["no"], f"{name}: the gate stays shut once that load has ended")
            world.check_equal(results_of(after), expected, f"{name}: every gated call refused once that load has ended")
        else:
            world.wait_report(f"landed-{i}")

    world.check_equal(auth.paths(), [], "the auth API was asked nothing: no ticket was exchanged or minted")
    world.check_equal(read_record(world), None, "the vault holds no record")
    lines = log_lines(shell)
    world.check_equal([l for l in lines if l.startswith(("mint:", "adopt:", "forget:"))],
                      ["forget: no record", "forget: no record"], "only the two forgets ran")
    world.check_equal(lines.count(WATCHER_LINE), 2, "the watcher acted on each forget")
    world.check(not any(access in l or ticket in l for l in lines), "no token or ticket in the log")
