"""The gated sign-in commands from a further window on the panel host: the main window opens a
"pilmo-battle-1" window (it has the main window's rights), whose page gets "no" for state, mint,
share and forget here while a record is stored: nothing reaches the auth API, no job runs, the
record stays and no sign-out marker is written."""

import threading

from signin_fixture import FakeAuth, gate, log_lines, marker, read_record, results_of, seed_record, signin_page


def run(world):
    world.start_keyring()
    auth = FakeAuth(world)
    web = world.web_host
    access, ticket = auth.issue_access(), auth.issue_ticket()
    battle_url = f"https://{web}/app/tessel?window=battle"
    gated = [("pilmo_signin_state", {}), ("pilmo_signin_mint", {"access": access}),
             ("pilmo_signin_share", {"ticket": ticket}), ("pilmo_signin_forget_here", {})]
    go = threading.Event()
    world.web.route("GET", "/go-battle", gate(go), port=443)

    def page(request):
        if request.query.get("window") == ["battle"]:
            return signin_page(world, "battle", [{"cmd": c, "args": a} for c, a in gated], wait="/go-battle")
        return signin_page(world, "main", [{"cmd": "pilmo_open_window", "args": {"url": battle_url, "label": "pilmo-battle-1"}}])

    world.web.route("GET", "/app/tessel", page, host=web, port=443)
    shell = world.start_shell()
    world.check_equal(results_of(world.wait_report("main-calls")), [{"ok": True, "value": None}],
                      "the main window opens the battle window")
    loaded = world.wait_report("battle")["value"]
    world.check_equal(loaded["href"], battle_url, "the battle window shows the panel host")

    seed_record(world, "refresh-seeded-0123456789abcdef")
    stored = read_record(world)
    go.set()
    got = results_of(world.wait_report("battle-calls"))
    world.check_equal(got, [{"ok": False, "error": "no"}] * len(gated), "every gated command from the battle window")
    world.check_equal(auth.calls, [], "nothing reached the auth API")
    world.check_equal(read_record(world), stored, "the record is kept")
    world.check_equal(marker(world), None, "no sign-out marker was written")
    lines = log_lines(shell)
    world.check(not any(l.startswith(("mint:", "adopt:", "forget:")) for l in lines), f"no job ran: {lines}")
    world.screenshot()
