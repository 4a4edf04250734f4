"""The signed-out-elsewhere watcher with two running instances: when one runs forget here, the other
logs the line, drops its cookies and reloads its own start address within about a watcher period,
while the one that signed out does not act a second time; a sign-out from a third process
(`--pilmo-signout`) makes both act, each reloading its own start address."""

import threading
import time

from signin_fixture import FakeAuth, gate, log_lines, signin_page, wait_log

ELSEWHERE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


def elsewhere_count(program):
    return log_lines(program).count(ELSEWHERE)


def run(world):
    world.start_keyring()
    FakeAuth(world)
    web = world.web_host
    go = threading.Event()
    world.web.route("GET", "/go-a", gate(go), port=443)
    visits = {"a": 0, "b": 0}

    def page(request):
        inst = request.query.get("inst", [None])[0]
        if inst is None:
            return signin_page(world, "panel")
        visits[inst] += 1
        # Instance a runs forget here once, on its first page.
        calls = [{"cmd": "pilmo_signin_forget_here", "args": {}}] if inst == "a" and visits["a"] == 1 else []
        return signin_page(world, inst, calls, wait="/go-a" if calls else "", cookie=inst + "=1")

    world.web.route("GET", "/app/tessel", page, host=web, port=443)
    start_a, start_b = f"https://{web}/app/tessel?inst=a", f"https://{web}/app/tessel?inst=b"
    a = world.start_shell(start_a, name="instance-a")
    world.wait_report("a")
    b = world.start_shell(start_b, name="instance-b")
    world.wait_report("b")
    time.sleep(2)  # both watchers have made a pass on the marker as it stood at start

    # Instance a forgets here; b notices.
    go.set()
    world.wait_report("panel")
    wait_log(world, a, "forget: this app clears its cookies now")
    acted = time.monotonic()
    reloaded = world.wait_report("b", timeout=10)["value"]
    noticed = time.monotonic() - acted
    world.check_equal(elsewhere_count(b), 1, "instance b logs the sign-out elsewhere")
    world.check_equal(reloaded["href"], start_b, "instance b reloads its own start address")
    world.check("b=1" not in reloaded["cookie"], f"instance b's cookie is gone: {reloaded['cookie']!r}")
    # A bound loose enough for a loaded machine; the figure itself is printed.
    world.check(noticed < 6, f"instance b noticed within a few watcher periods ({noticed:.1f} s)")
    time.sleep(2.5)  # longer than a watcher period
    world.check_equal(elsewhere_count(a), 0, "instance a does not act on its own sign-out a second time")

    # A third process signs out: both act.
    third = world.start_shell("--pilmo-signout", name="signout")
    world.check_equal((third.wait(20), third.stdout()), (0, "shared sign-in: signed out (no record)\n"),
                      "the third process signs out")
    again_a = world.wait_report("a", timeout=10)["value"]
    again_b = world.wait_report("b", timeout=10)["value"]
    world.wait_for("both instances to log the sign-out", lambda: elsewhere_count(a) == 1 and elsewhere_count(b) == 2, 5)
    world.check_equal(again_a["href"], start_a, "instance a reloads its own start address, not the panel address")
    world.check_equal(again_b["href"], start_b, "instance b reloads its own start address")
    world.check("a=1" not in again_a["cookie"] and "b=1" not in again_b["cookie"],
                f"both instances' cookies are gone: {again_a['cookie']!r}, {again_b['cookie']!r}")
    time.sleep(2)
    world.check_equal((elsewhere_count(a), elsewhere_count(b)), (1, 2), "each marker is acted on once per instance")
    world.screenshot()
