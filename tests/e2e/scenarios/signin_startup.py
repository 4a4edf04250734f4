"""Sign-in at start-up against the real Secret Service and the fake auth API: a stored record is
refreshed, a ticket is asked for with the new access token, the main window's first request is the
hand-off address with `next` the start address's path and query while __PL_PANEL_URL keeps the start
address, and the vault holds the renewed record. A refused refresh deletes the record, and the next
start finds none. A held device lock gives "busy" after the wait and the window still opens.
A sign-out elsewhere returns the window to the start address, never to the hand-off. Shared
sign-in switched off touches nothing."""

import time

from signin_fixture import USER_ID, FakeAuth, HeldLock, read_record, seed_record, signin_page, wait_log

STORED = "stored-refresh-0123456789abcdef"


def run(world):
    world.start_keyring()
    auth = FakeAuth(world)
    web = world.web_host
    world.web.route("GET", "/app/tessel", lambda r: signin_page(world, "panel"), host=web, port=443)
    world.web.route("GET", "/api/sso/session", lambda r: signin_page(world, "handoff"), host=web, port=443)
    start = f"https://{web}/app/tessel?standalone=1&from=cli#top"

    # A stored record: refresh, ticket, hand-off.
    seed_record(world, STORED)
    shell = world.start_shell(start)
    handoff = world.wait_report("handoff")["value"]
    wait_log(world, shell, "start: shared session \u2192 ticket hand-off")
    world.check_equal(auth.paths(), ["/api/auth/refresh", "/api/sso/ticket"], "refresh, then the ticket request")
    world.check_equal(auth.bodies("/api/auth/refresh"), [{"refreshToken": STORED}],
                      "the refresh carries the stored refresh token")
    renewed_access = auth.calls[1][2].get("Authorization")
    world.check(renewed_access is not None and renewed_access.startswith("Bearer access-")
                and renewed_access[7:] in auth.access_tokens,
                f"the ticket request carries the refreshed access token: {renewed_access}")
    world.check_equal(auth.bodies("/api/sso/ticket"), [{"panel": "wexa-desktop"}], "the ticket request's body")
    first = world.web.seen(lambda r: r.method == "GET" and r.host == web and not r.path.startswith("/e2e/"))[0]
    ticket = sorted(auth.tickets)[0] if auth.tickets else None
    world.check_equal(first.path, "/api/sso/session", "the main window's first request is the hand-off address")
    world.check_equal(first.query, {"ticket": [ticket], "next": ["/app/tessel?standalone=1&from=cli#top"]},
                      "the hand-off carries the ticket and the start address's path and query")
    world.check_equal(handoff["panelUrl"], start, "__PL_PANEL_URL keeps the start address")
    record = read_record(world)
    world.check(record is not None and record["user_id"] == USER_ID and record["refresh_token"] == auth.last_refresh
                and record["updated_at"] > 1, f"the vault holds the renewed record: {record}")
    log = shell.stderr()
    world.check(STORED not in log and auth.last_refresh not in log and (ticket or "-") not in log,
                "no token or ticket in the log")
    # A sign-out elsewhere brings the window back to the start address, not to the hand-off.
    signout = world.start_shell("--pilmo-signout", name="signout")
    world.check_equal(signout.wait(20), 0, "the sign-out from another process")
    back = world.wait_report("panel", timeout=10)["value"]
    world.check_equal(back["href"], start, "after a sign-out elsewhere the window loads the start address")
    shell.stop()

    # The refresh is refused: the record goes; the next start finds none.
    seed_record(world, STORED)
    auth.status["refresh"] = 401
    shell = world.start_shell(start)
    loaded = world.wait_report("panel")["value"]
    wait_log(world, shell, "start: own sign-in (refused)")
    world.check_equal(loaded["href"], f"https://{web}/app/tessel?standalone=1&from=cli#top",
                      "after a refused refresh the window opens the start address")
    world.check_equal(read_record(world), None, "a refused refresh deletes the record")
    shell.stop()
    shell = world.start_shell(start)
    world.wait_report("panel")
    wait_log(world, shell, "start: own sign-in (no-record)")
    shell.stop()

    # Another process holds the lock: busy after the wait, and the window still opens.
    auth.status["refresh"] = 200
    seed_record(world, STORED)
    calls_before = len(auth.calls)
    with HeldLock(world):
        started = time.monotonic()
        shell = world.start_shell()
        wait_log(world, shell, "start: own sign-in (busy)")
        waited = time.monotonic() - started
        loaded = world.wait_report("panel")["value"]
    world.check(waited >= 2.5, f"the start-up waited for the lock ({waited:.1f} s)")
    world.check_equal(loaded["href"], world.panel_address, "with the lock busy the window opens the panel")
    world.check_equal(len(auth.calls), calls_before, "nothing was sent while the lock was busy")
    world.check_equal(read_record(world)["refresh_token"], STORED, "the record is untouched")
    shell.stop()

    # Switched off (a zero with blanks around it): nothing is touched.
    shell = world.start_shell(env={"PILMO_SHARED_SIGNIN": " 0\n"})
    world.wait_report("panel")
    wait_log(world, shell, "start: off")
    world.check_equal(len(auth.calls), calls_before, "switched off, nothing is sent")
    world.check_equal(read_record(world)["refresh_token"], STORED, "switched off, the record is untouched")
    world.screenshot()
