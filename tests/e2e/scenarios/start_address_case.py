"""Command-line start addresses that the parser reads as https on the panel's host although their
bytes do not begin with "https": the scheme and host written in capitals with a blank in front,
and a tab inside the scheme (the parser removes tabs and line feeds wherever they stand). The main
window loads the panel at the parsed address (not the embedded placeholder page), while
__PL_PANEL_URL keeps the argument exactly as given."""


def run(world):
    world.web.route("GET", "/app/tessel", world.web.calls_page("globals", []), host=world.web_host, port=443)
    cases = [
        (f" HTTPS://{world.web_host.upper()}/app/tessel?standalone=1&case=upper", "upper"),
        (f"ht\ttps://{world.web_host}/app/tessel?standalone=1&case=tab", "tab"),
    ]
    for start, case in cases:
        program = world.start_shell(start, name=case)
        value = world.wait_report("globals")["value"]
        world.check_equal(value["globals"]["panelUrl"], start, f"{case}: __PL_PANEL_URL is the argument unchanged")
        world.check_equal(value["href"], f"https://{world.web_host}/app/tessel?standalone=1&case={case}",
                          f"{case}: the main window loaded the panel at the parsed address")
        program.stop()
