"""The main window on a command-line start address carrying a double quote and a backslash: the
page globals hold the address unchanged, the boot language is empty (no `reg` here), the framework's
API is there, and the window's title is the English one; the window opens maximized with its
minimum size."""


def run(world):
    start = f'https://{world.web_host}/app/tessel?standalone=1&q="quoted"\\back\\slash#top'
    world.web.route(
        "GET", "/app/tessel",
        world.web.calls_page("globals", [{"cmd": "plugin:window|title", "args": {}}]),
        host=world.web_host, port=443,
    )
    world.start_shell(start)
    value = world.wait_report("globals")["value"]
    world.check_equal(value["globals"]["panelUrl"], start, "__PL_PANEL_URL is the start address unchanged")
    world.check_equal(value["globals"]["bootLang"], "", "__PL_BOOT_LANG without an installer language")
    world.check_equal(value["globals"]["api"], "object", "the framework's API object is in the top frame")
    world.check(value["href"].startswith(f"https://{world.web_host}/app/tessel?standalone=1&q="),
                "the main window loaded the start address: " + value["href"])
    world.check_equal(value["results"][0], {"cmd": "plugin:window|title", "ok": True, "value": "Tessel"},
                      "plugin:window|title answers the title")

    def maximized():
        props = world.x_window_properties("Tessel")
        return props if "_NET_WM_STATE_MAXIMIZED_HORZ" in props else ""

    props = world.wait_for("the main window maximized on the display", maximized)
    world.check("_NET_WM_STATE_MAXIMIZED_VERT" in props, "the main window opens maximized")
    world.check("program specified minimum size: 480 by 360" in props,
                "the main window cannot be made smaller than 480 x 360\n" + props)
    world.check('_NET_WM_NAME(UTF8_STRING) = "Tessel"' in props, "the window manager shows the title Tessel")
    world.screenshot()
