"""The one-shot sign-in modes against the real Secret Service and the fake auth API: state lines
(also with shared sign-in switched off, and when both switches are given), sign-out with and
without a record (the marker rises each time, the logout request carries the stored refresh
token), a held device lock (busy on standard error, exit 2, nothing changed), and switches written
otherwise starting the program normally. No window side runs in a one-shot mode."""

import time

from signin_fixture import FakeAuth, HeldLock, marker, read_record, seed_record, signin_page

REFRESH = "stored-refresh-0123456789abcdef"


def one_shot(world, *args, env=None):
    program = world.start_shell(*args, env=env)
    code = program.wait(20)
    return code, program.stdout(), program.stderr()


def run(world):
    world.start_keyring()
    auth = FakeAuth(world)
    world.web.route("GET", "/app/tessel", lambda r: signin_page(world, "panel"), host=world.web_host, port=443)

    world.check_equal(one_shot(world, "--pilmo-signin-state"), (0, "shared sign-in: signed out\n", ""),
                      "state without a record")

    seed_record(world, REFRESH)
    world.check_equal(one_shot(world, "--pilmo-signin-state", env={"PILMO_SHARED_SIGNIN": "0"}),
                      (0, "shared sign-in: signed in\n", ""), "state with a record, shared sign-in switched off")
    world.check_equal(one_shot(world, "--pilmo-signout", "--pilmo-signin-state"),
                      (0, "shared sign-in: signed in\n", ""), "both switches: the state query only")
    world.check(read_record(world) is not None and auth.calls == [], "both switches signed nothing out")

    with HeldLock(world):
        started = time.monotonic()
        result = one_shot(world, "--pilmo-signout")
        waited = time.monotonic() - started
    world.check_equal(result, (2, "", "shared sign-in: sign-out failed (busy)\n"), "sign-out while the lock is held")
    world.check(waited >= 2.5, f"the sign-out waited for the lock before giving up ({waited:.1f} s)")
    world.check(read_record(world) is not None and marker(world) is None and auth.calls == [],
                "a busy sign-out changes nothing and sends nothing")

    world.check_equal(one_shot(world, "--pilmo-signout", env={"PILMO_SHARED_SIGNIN": "0"}),
                      (0, "shared sign-in: signed out (record removed)\n", ""), "sign-out with a record")
    world.check_equal(read_record(world), None, "the record is gone")
    world.check_equal(auth.bodies("/api/auth/logout"), [{"everywhere": True, "refreshToken": REFRESH}],
                      "the logout request revokes the stored session everywhere")
    first = marker(world)
    world.check(first is not None and first > 0, f"the signed-out marker was written: {first}")

    world.check_equal(one_shot(world, "--pilmo-signout"), (0, "shared sign-in: signed out (no record)\n", ""),
                      "sign-out without a record")
    second = marker(world)
    world.check(second is not None and first is not None and second > first, f"the marker rose again: {second}")
    world.check_equal(len(auth.bodies("/api/auth/logout")), 1, "no logout request without a record")
    world.check_equal(world.web.seen(lambda r: r.method == "GET"), [], "no one-shot mode opened a window")

    for switch in ("--PILMO-SIGNOUT", "--pilmo-signout=1"):
        program = world.start_shell(switch)
        loaded = world.wait_report("panel")["value"]
        world.check_equal(loaded["href"], world.panel_address, f"{switch} is no switch: the program opens the panel")
        world.check(program.running(), f"{switch}: the program keeps running")
        program.stop()
    world.check_equal(marker(world), second, "the programs started normally signed nothing out")
