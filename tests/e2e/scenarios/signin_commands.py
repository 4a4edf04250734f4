"""The panel's sign-in commands against the real Secret Service and the fake auth API, step by step
(each step's page waits until the harness has looked at the vault): state, mint with the page's
access token (the vault then holds the server's user id and refresh token), a blank token, share
with a ticket, a refused ticket that keeps the record, a blank ticket, forget with and without a
record (this process's own forget is news to its watcher, which reloads the start address), "no"
for every gated command while the main window shows another host, and forget here: the cookie the
page had set is gone after the reload, which shows the built-in panel address, and the watcher does
not act on that sign-out a second time."""

import threading
import time

from signin_fixture import USER_ID, FakeAuth, gate, log_lines, marker, read_record, results_of, signin_page


def run(world):
    world.start_keyring()
    auth = FakeAuth(world)
    web, other = world.web_host, world.second_host
    access = auth.issue_access()
    ticket = auth.issue_ticket()
    # step: (host, calls, next step)
    steps = {
        "a": (web, [("pilmo_signin_state", {}), ("pilmo_signin_mint", {"access": access}),
                    ("pilmo_signin_mint", {"access": "   "}), ("pilmo_signin_state", {})], "b"),
        "b": (web, [("pilmo_signin_share", {"ticket": ticket}),
                    ("pilmo_signin_share", {"ticket": "never-issued-ticket-0000"}),
                    ("pilmo_signin_share", {"ticket": " \n"})], "c"),
        # Each forget raises the marker, and the watcher then reloads the start address: a forget is
        # the last call of its page, or the reload could cut the page's later calls short.
        "c": (web, [("pilmo_signin_forget", {})], None),
        "c2": (web, [("pilmo_signin_state", {}), ("pilmo_signin_forget", {})], None),
        "d": (other, [("pilmo_signin_state", {}), ("pilmo_signin_mint", {"access": access}),
                      ("pilmo_signin_share", {"ticket": ticket}), ("pilmo_signin_forget_here", {})], "e"),
        "e": (web, [("pilmo_signin_forget_here", {})], None),
    }
    go = {name: threading.Event() for name in steps}
    for name in steps:
        world.web.route("GET", "/go-" + name, gate(go[name]), port=443)

    starts = []

    def page(request):
        name = request.query.get("step", [None])[0]
        if name is None:
            return signin_page(world, "after")
        if name == "start":
            # The start address: on to a at first, then to c2 and to d as the watcher brings it back.
            starts.append(request)
            following = {1: "a", 2: "c2"}.get(len(starts), "d")
            return signin_page(world, "start", next_address=f"https://{steps[following][0]}/app/tessel?step={following}")
        _, calls, next_step = steps[name]
        next_address = f"https://{steps[next_step][0]}/app/tessel?step={next_step}" if next_step else ""
        return signin_page(world, name, [{"cmd": c, "args": a} for c, a in calls], wait="/go-" + name,
                           cookie="e2e=" + name if name == "e" else "", next_address=next_address)

    world.web.route("GET", "/app/tessel", page, host=web, port=443)
    world.web.route("GET", "/app/tessel", page, host=other, port=443)

    def run_step(name):
        world.wait_report(name)
        go[name].set()
        return results_of(world.wait_report(name + "-calls"))

    shell = world.start_shell(f"https://{web}/app/tessel?step=start")
    world.wait_report("start")

    got = run_step("a")
    world.check_equal(got, [{"ok": True, "value": {"signed_in": False}}, {"ok": True, "value": True},
                            {"ok": False, "error": "bad-token"}, {"ok": True, "value": {"signed_in": True}}],
                      "state, mint, mint with a blank token, state")
    world.check_equal(auth.paths(), ["/api/sso/ticket", "/api/sso/client-session"],
                      "mint asks for a ticket, then the client session; the blank token sends nothing")
    world.check_equal(auth.calls[0][2].get("Authorization"), "Bearer " + access, "mint sends the page's token")
    minted = read_record(world)
    world.check(minted is not None and minted["user_id"] == USER_ID and minted["refresh_token"] == auth.last_refresh,
                f"the vault holds the server's user id and refresh token: {minted}")
    del auth.calls[:]

    got = run_step("b")
    world.check_equal(got, [{"ok": True, "value": True}, {"ok": False, "error": "refused"},
                            {"ok": False, "error": "bad-ticket"}], "share, a refused ticket, a blank ticket")
    world.check_equal(auth.bodies("/api/sso/client-session"),
                      [{"ticket": ticket}, {"ticket": "never-issued-ticket-0000"}],
                      "share sends the page's ticket as it is; the blank one sends nothing")
    shared = read_record(world)
    world.check(shared is not None and shared["refresh_token"] == auth.last_refresh
                and shared["refresh_token"] != minted["refresh_token"],
                f"share replaced the record and the refused ticket kept it: {shared}")
    del auth.calls[:]

    got = run_step("c")
    world.check_equal(got, [{"ok": True, "value": True}], "forget")
    world.check_equal(read_record(world), None, "forget removed the record")
    world.check_equal(auth.bodies("/api/auth/logout"), [{"everywhere": True, "refreshToken": shared["refresh_token"]}],
                      "forget revoked the shared session everywhere")
    world.check(marker(world) is not None, "forget raised the signed-out marker")
    del auth.calls[:]
    reloaded = world.wait_report("start")["value"]
    world.check_equal(log_lines(shell)[-1], "signed out elsewhere: clearing this app's cookies and showing the sign-in wall",
                      "the watcher acts on this process's own forget")
    world.check_equal(reloaded["href"], f"https://{web}/app/tessel?step=start", "and reloads the start address")

    got = run_step("c2")
    world.check_equal(got, [{"ok": True, "value": {"signed_in": False}}, {"ok": True, "value": False}],
                      "state after the forget, forget again")
    world.check_equal(auth.bodies("/api/auth/logout"), [], "a forget without a record sends nothing")
    reloaded = world.wait_report("start")["value"]
    world.check_equal(reloaded["href"], f"https://{web}/app/tessel?step=start",
                      "the second forget raised the marker again: the watcher reloads once more")

    got = run_step("d")
    world.check_equal(got, [{"ok": False, "error": "no"}] * 4, "every gated command while the main window shows another host")
    world.check_equal(auth.calls, [], "nothing was sent for a refused caller")

    world.wait_report("e")
    go["e"].set()
    after = world.wait_report("after")["value"]
    waited = world.web.seen(lambda r: r.path == "/go-e")
    world.check(waited and "e2e=e" in waited[0].headers.get("Cookie", ""),
                "the page's cookie was set before forget here: " + (waited[0].headers.get("Cookie", "") if waited else "-"))
    world.check_equal(after["href"], world.panel_address, "forget here reloads the built-in panel address")
    world.check_equal(after["cookie"], "", "the cookie the page had set is gone")
    time.sleep(2.5)  # longer than a watcher period: a second reaction would show by now
    world.check_equal(len(starts), 3, "the watcher does not act on forget here's own sign-out")
    lines = log_lines(shell)
    world.check_equal(lines[-2:], ["forget: no record", "forget: this app clears its cookies now"],
                      "forget here logs the forget, then the clearing")
    world.check_equal([l for l in lines if l.startswith(("mint:", "adopt:", "forget: record", "forget: no"))],
                      ["mint: shared record written", "mint: bad-token", "adopt: shared record written", "adopt: refused",
                       "adopt: bad-ticket", "forget: record removed", "forget: no record", "forget: no record"],
                      "the jobs' log lines")
    world.check(not any(access in l or ticket in l for l in lines), "no token or ticket in the log")
    world.screenshot()
