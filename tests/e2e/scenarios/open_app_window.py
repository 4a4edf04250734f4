"""pilmo_open_app_window: refused addresses start nothing; an accepted one starts a second process
of the program with exactly one argument, the normalised address, which opens it."""


def run(world):
    web = world.web_host
    refused = [
        ("", "bad address"),
        ("no address at all", "bad address"),
        (f"http://{web}/app/tessel", "foreign host refused"),
        (f"https://x{web}/app/tessel", "foreign host refused"),
        (f"https://{web}.evil.example/app/tessel", "foreign host refused"),
        (f"https://{world.domain}/app/tessel", "foreign host refused"),
        (f"https://{world.second_host}/app/tessel", "foreign host refused"),
    ]
    given = f"https://{web.upper()}:443/app/tessel?second=1"
    normalised = f"https://{web}/app/tessel?second=1"
    calls = [{"cmd": "pilmo_open_app_window", "args": {"url": u}} for u, _ in refused]
    calls.append({"cmd": "pilmo_open_app_window", "args": {"url": given}})
    first = world.web.calls_page("calls", calls)
    second = world.web.calls_page("second", [])
    world.web.route("GET", "/app/tessel", lambda r: second if "second" in r.query else first, host=web, port=443)

    main = world.start_shell()
    results = world.wait_report("calls")["value"]["results"]
    for (address, error), got in zip(refused, results):
        world.check_equal({k: v for k, v in got.items() if k != "cmd"}, {"ok": False, "error": error},
                          f"pilmo_open_app_window {address!r}")
    world.check_equal(results[-1], {"cmd": "pilmo_open_app_window", "ok": True, "value": None},
                      f"pilmo_open_app_window {given!r}")

    arrived = world.wait_report("second")["value"]
    world.check_equal(arrived["globals"]["panelUrl"], normalised, "the second process's start address")
    others = [argv for pid, argv in world.shell_processes() if pid != main.proc.pid]
    world.check_equal(others, [[world.shell_path, normalised]],
                      "exactly one more program process, with the normalised address as its one argument")
    world.screenshot()
