"""A command-line start address whose scheme and host are written in capitals, with a blank in
front: the parser reads it as https on the panel's host, so the main window loads the panel (not
the embedded placeholder page), while __PL_PANEL_URL keeps the argument exactly as given."""


def run(world):
    start = f" HTTPS://{world.web_host.upper()}/app/tessel?standalone=1&case=upper"
    world.web.route("GET", "/app/tessel", world.web.calls_page("globals", []), host=world.web_host, port=443)
    world.start_shell(start)
    value = world.wait_report("globals")["value"]
    world.check_equal(value["globals"]["panelUrl"], start, "__PL_PANEL_URL is the argument unchanged")
    world.check_equal(value["href"], f"https://{world.web_host}/app/tessel?standalone=1&case=upper",
                      "the main window loaded the panel at the parsed address")
