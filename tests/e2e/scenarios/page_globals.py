"""The main window on a command-line start address carrying a double quote and a backslash: the
page globals hold the address unchanged, the boot language is empty (no `reg` here), the framework's
API is there, and the window's title is the English one."""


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
    world.screenshot()
