"""Without a display the framework cannot run: exit status 101 and the program's message."""


def run(world):
    shell = world.start_shell(unset=("DISPLAY", "WAYLAND_DISPLAY"))
    code = shell.wait(60)
    world.check_equal(code, 101, "exit status without a display")
    lines = shell.stderr().splitlines()
    world.check(any(line.startswith("error while running pilmo desktop shell: ") for line in lines),
                "standard error: error while running pilmo desktop shell: <the error>\n" + shell.stderr())
