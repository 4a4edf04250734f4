"""The one-shot sign-in switches end the process by themselves before anything of the window
starts: no request reaches the panel's host, no window appears; the state query wins over the
sign-out wherever the two stand. A switch with a value is no switch: the window opens."""


def run(world):
    panel = world.web.calls_page("panel", [])
    world.web.route("GET", "/app/tessel", panel, host=world.web_host, port=443)
    address = world.panel_address

    for args in (["--pilmo-signin-state"], [address, "--pilmo-signout", "--pilmo-signin-state"]):
        shell = world.start_shell(*args)
        world.check_equal(shell.wait(60), 0, f"state query {args} ends by itself with status 0")
    shell = world.start_shell(address, "--pilmo-signout")
    code = shell.wait(60)
    world.check(code in (0, 2), f"sign-out ends by itself with 0, or 2 for a failed sign-out: exit {code}")
    world.check_equal(world.web.seen(lambda r: r.path == "/app/tessel"), [],
                      "no one-shot mode loaded the panel")
    world.check_equal(world.x_window_properties("Tessel"), "", "no one-shot mode opened a window")

    world.start_shell(address, "--pilmo-signout=1")
    value = world.wait_report("panel")["value"]
    world.check_equal(value["globals"]["panelUrl"], address, "with --pilmo-signout=1 the window opens the address")
