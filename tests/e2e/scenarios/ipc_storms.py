"""Bad input through the real webview from the panel in the main window: non-object arguments,
typed arrays, lone surrogates, 10,000 levels of nesting, a 64 MiB string, a burst of 10,000 calls
and further windows that close while both they and the main window call into them. Every call
is answered with a value or an error, a cheap call after each storm still answers (within a
second, a sanity bound), the program stays up, and the token the calls carry never reaches its
standard error."""

import os
import time

import screen

TOKEN = "e2e-storm-token-5f1c0a77"


def argument_error(cmd, key, reason):
    return {"ok": False, "error": f"invalid args `{key}` for command `{cmd}`: {reason}"}


def run(world):
    web = world.web_host
    race_url = f"https://{web}/app/tessel?window=race"
    with open(os.path.join(os.path.dirname(__file__), "..", "pages", "ipc_storms.html"), encoding="utf-8") as f:
        main_page = f.read().replace("{{TOKEN}}", TOKEN).replace("{{RACE_URL}}", race_url)
    with open(os.path.join(os.path.dirname(__file__), "..", "pages", "ipc_race_window.html"), encoding="utf-8") as f:
        race_page = f.read().replace("{{TOKEN}}", TOKEN)

    def panel(request):
        from harness import Response

        return Response(200, race_page if request.query.get("window") == ["race"] else main_page)

    world.web.route("GET", "/app/tessel", panel, host=web, port=443)
    shell = world.start_shell()
    value = world.wait_report("storms", timeout=170)["value"]

    for name in ("non_objects", "bytes", "bad_text", "deep", "huge", "burst"):
        storm = value[name]
        world.check_equal(storm["settled"], storm["sent"], f"{name}: every call is answered")
        after = storm["after"]
        world.check_equal(after["result"], {"ok": True, "value": None}, f"{name}: a cheap call answers afterwards")
        world.check(after["ms"] < 1000, f"{name}: the cheap call answers within a second ({after['ms']} ms)")

    # Non-object arguments: commands that take keys refuse them by name; one that takes none answers.
    keyed = ["plugin:path|basename", "pilmo_app_ready", "plugin:event|emit", "pilmo_open_app_window"]
    shapes = ["5", "-1.5", "text", "''", "[1,2,token]", "[]", "null", "true", "false", "undefined", "NaN", "Infinity"]
    results = value["non_objects"]["results"]
    not_object = "expected a JSON object of arguments"
    first_key = {"plugin:path|basename": "path", "plugin:event|emit": "event", "pilmo_open_app_window": "url"}
    for i, cmd in enumerate(keyed):
        for j, shape in enumerate(shapes):
            got = results[i * len(shapes) + j]
            if cmd == "pilmo_app_ready":
                expected = {"ok": True, "value": None}
            elif shape in ("null", "undefined", "NaN", "Infinity"):  # no arguments at all
                expected = argument_error(cmd, first_key[cmd], "missing required key")
            else:
                expected = argument_error(cmd, first_key[cmd], not_object)
            world.check_equal(got, expected, f"{cmd} with {shape}")

    raw = "expected a JSON object of arguments, got raw bytes"
    b = value["bytes"]["results"]
    world.check_equal(b[0], argument_error("plugin:path|basename", "path", raw), "a Uint8Array to a keyed command")
    world.check_equal(b[1], argument_error("plugin:path|basename", "path", raw), "an ArrayBuffer to a keyed command")
    world.check_equal(b[2], {"ok": True, "value": None}, "bytes to a command that takes no arguments")
    world.check_equal(b[3], {"ok": True, "value": None}, "a DataView to a command that takes no arguments")
    for i in range(4, len(b)):
        world.check_equal(b[i], argument_error("plugin:path|basename", "path", raw), f"bytes case {i}")

    t = value["bad_text"]["results"]
    for i, got in enumerate(t):
        world.check(got is not None and (got.get("ok") is True or isinstance(got.get("error"), str)),
                    f"bad text case {i} answered: {got}")
    world.check_equal(t[3], {"ok": True, "value": "nul\u0000byte"}, "a NUL character goes through")
    world.check_equal(t[6]["ok"], False, "a command name with a lone surrogate is refused")

    d = value["deep"]["results"]
    expected_string = argument_error("plugin:path|basename", "path", "expected a string")
    world.check_equal(d[0], expected_string, "10,000 nested arrays where a string belongs")
    world.check_equal(d[1], expected_string, "10,000 nested objects where a string belongs")
    world.check_equal(d[2], {"ok": True, "value": None}, "an event with 10,000 levels of payload")
    # The page's script parser gives up on 10,000 levels of literal, so that event never arrives;
    # 1,000 levels do.
    world.check_equal(value["deep"]["events"], [1000], "the page's listener gets the 1,000-level event whole")
    world.check_equal(d[3], {"ok": True, "value": None}, "an event with 1,000 levels of payload")
    world.check_equal(d[4], {"ok": True, "value": "x"}, "10,000 levels of unknown keys beside the argument")
    world.check(d[5] is not None and (d[5].get("ok") is False), f"100,000 levels: an error ({d[5]})")

    h = value["huge"]["results"]
    world.check_equal(h[0], {"ok": True, "value": False}, "a 64 MiB relative path")
    world.check_equal(h[1], {"ok": True, "value": True}, "a 64 MiB absolute path")
    world.check_equal(h[2], argument_error("plugin:path|is_absolute", "path", "missing required key"),
                      "a 64 MiB unknown key")

    burst = value["burst"]["results"]
    wrong = []
    for i, got in enumerate(burst):
        if i % 4 == 1:
            expected = {"ok": True, "value": None}
        elif i % 4 == 2:
            expected = {"ok": False, "error": f"Command nope_{i}_{TOKEN} not allowed by ACL"}
        elif i % 4 == 3:
            expected = {"ok": True, "value": str(i)}
        else:
            expected = {"ok": True, "value": got.get("value") if got and got.get("ok") else "a title"}
        if got != expected:
            wrong.append((i, got))
    world.check_equal(wrong[:5], [], "every call of the burst answered as it would be alone")

    for race in value["races"]:
        what = race["label"]
        if race["opened"] == {"ok": False, "error": "Command pilmo_open_window not found"}:
            print(f"skipped {what}: this build has no pilmo_open_window", flush=True)
            continue
        world.check_equal(race["opened"], {"ok": True, "value": None}, f"{what}: opened")
        world.check_equal(race["settled"], race["sent"], f"{what}: every call into the closing window is answered")
        world.check(race["seen"], f"{what}: calls into it answered while it stood ({race['values']} values)")
        world.check_equal(race["other"], [], f"{what}: only values, not-found or gone")
        world.check(race["windowsAfter"]["ok"] and what not in race["windowsAfter"]["value"], f"{what}: gone afterwards")
        world.check(race["after"]["ms"] < 1000 and race["after"]["result"] == {"ok": True, "value": None},
                    f"{what}: a cheap call answers afterwards ({race['after']})")

    world.check(shell.running(), "the program is still running")
    world.check_equal(len(world.shell_processes()), 1, "one program process (no window opened a process)")
    world.screenshot()

    # The main window, the last one, closed by the window manager while its page keeps calling.
    title = value["title"]["value"]
    time.sleep(0.5)
    world.check(screen.press(title, "alt+F4"), f"the main window {title!r} is found and sent alt+F4")
    # Apart from the end of the program, so that a failure says which of the two did not happen.
    # On a loaded display the window manager now and then loses the key (the program was seen idle,
    # its window open, with nothing to close): it is pressed again every 5 s.
    deadline = time.monotonic() + 20
    pressed = time.monotonic()
    while screen.window_ids(title) and time.monotonic() < deadline:
        if time.monotonic() - pressed > 5:
            screen.press(title, "alt+F4")
            pressed = time.monotonic()
        time.sleep(0.2)
    world.check(not screen.window_ids(title), "the main window is gone within 20 s")
    code = shell.wait(20)
    world.check_equal(code, 0, "the program ends cleanly when its window closes amid calls")
    world.check(TOKEN not in shell.stderr(), "the token never reaches standard error")
