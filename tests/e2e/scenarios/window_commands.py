"""pilmo_window_ctl and pilmo_open_window on the real program: the main window refuses unknown ops
and foreign addresses with their texts and opens a "pilmo-battle-1" window and a default
"pilmo-game" window. The battle window has the main window's rights: it changes its own size,
frame and state and reads them back through the window queries; a second open with its label only
brings it to the front, its page stays; "close" closes it. The game window's page gets every call
refused, the event listener included."""

import json
import subprocess
import threading

PERSIAN_TITLE = "\u067e\u06cc\u0644\u0645\u0648"
CENTRE_SLACK = 3  # px; see centred()
FROM_MAXIMIZED_SLACK = 14  # px: what the page waits for; centred() judges it by the frame


def acl(cmd):
    return {"ok": False, "error": f"Command {cmd} not allowed by ACL"}


def window_titles():
    """The titles (_NET_WM_NAME) of the client windows the window manager lists."""
    done = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True)
    ids = done.stdout.split("#", 1)[1].replace(",", " ").split() if "#" in done.stdout else []
    titles = []
    for wid in ids:
        name = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"], capture_output=True)
        text = name.stdout.decode("utf-8", "replace")
        if "=" in text:
            titles.append(json.loads(text.split("=", 1)[1].strip()))
    return titles


def centred(read, what, world, inner=None):
    """The window's outer frame sits in the middle of its monitor, within CENTRE_SLACK. A window
    that has just left the maximized state may be placed with the frame extents it had while
    maximized (the window manager reports the new ones later): for it (`inner` given, the inner
    size asked for) the slack is half of what the frame adds, plus a pixel."""
    position, size, monitor = (read[q]["value"] for q in (
        "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|current_monitor"))
    for axis, extent in (("x", "width"), ("y", "height")):
        middle = position[axis] + size[extent] / 2
        monitor_middle = monitor["position"][axis] + monitor["size"][extent] / 2
        slack = CENTRE_SLACK if inner is None else (size[extent] - inner[extent]) / 2 + 1
        world.check(abs(middle - monitor_middle) <= slack,
                    f"{what}: centred on its monitor along {axis} within {slack} px ({position}, {size}, monitor {monitor})")


def run(world):
    web = world.web_host
    gates = {name: threading.Event() for name in ("battle-measured", "close")}

    def gate(request):
        name = request.query.get("name", [""])[0]
        if name in gates:
            gates[name].wait(90)
        return world.web.empty_response()

    world.web.route("GET", "/gate", gate, host=web, port=443)

    unknown_ops = ["Size", "SIZE", "size ", "minimize", "", "Fullscreen"]
    refused = [
        ("", "pilmo_open_window: bad address"),
        ("not an address", "pilmo_open_window: bad address"),
        ("/app/tessel?window=battle", "pilmo_open_window: bad address"),
        (f"http://{web}/app/tessel?window=battle", "pilmo_open_window: foreign host refused"),
        (f"https://{world.second_host}/app/tessel", "pilmo_open_window: foreign host refused"),
        (f"https://{web}.evil.example/app/tessel", "pilmo_open_window: foreign host refused"),
    ]
    battle_url = f"https://{web.upper()}/app/tessel?window=battle"
    main_steps = [{"cmd": "pilmo_window_ctl", "args": {"op": op}} for op in unknown_ops]
    main_steps += [
        {"cmd": "pilmo_window_ctl", "args": {}},
        {"cmd": "pilmo_window_ctl", "args": {"op": "size", "width": "wide"}},
    ]
    main_steps += [{"cmd": "pilmo_open_window", "args": {"url": u}} for u, _ in refused]
    main_steps += [
        {"cmd": "pilmo_open_window",
         "args": {"url": battle_url, "label": "pilmo-battle-1", "width": 200, "height": 100, "title": "Battle window"}},
        {"cmd": "pilmo_open_window", "args": {"url": f"https://{web}:443/app/tessel?window=game", "label": None}},
        # Nothing of this label is kept: it names the game window, which is only brought forward.
        {"cmd": "pilmo_open_window", "args": {"url": f"https://{web}/app/tessel?window=game-again", "label": "#/ " + PERSIAN_TITLE}},
        # Two opens of one new label at once: both may find no window; the framework then refuses
        # the second build.
        {"parallel": [{"cmd": "pilmo_open_window",
                       "args": {"url": f"https://{web}/app/tessel?window=race", "label": "private-race", "title": "Race"}}] * 2},
        {"report": "main-1"},
        {"gate": "battle-measured"},
        {"cmd": "pilmo_open_window",
         "args": {"url": f"https://{web}/app/tessel?window=battle-again", "label": "pilmo-battle-1", "width": 900}},
    ]

    def size(w, h):
        return {"query": "plugin:window|inner_size", "want": {"width": w, "height": h}}

    geometry = ["plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|current_monitor"]
    battle_steps = [
        {"cmd": "plugin:window|title", "settle": [size(480, 360)]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "size", "width": 100, "height": 10000}, "settle": [size(320, 4320)]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "size"}, "settle": [size(1280, 800)]},
        {"read": geometry, "centred": CENTRE_SLACK},
        {"cmd": "pilmo_window_ctl", "args": {"op": "maximize"},
         "settle": [{"query": "plugin:window|is_maximized", "want": True}]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "size", "width": 700, "height": 500},
         "settle": [{"query": "plugin:window|is_maximized", "want": False}, size(700, 500)]},
        {"read": geometry, "centred": FROM_MAXIMIZED_SLACK},
        {"cmd": "pilmo_window_ctl", "args": {"op": "fullscreen"},
         "settle": [{"query": "plugin:window|is_fullscreen", "want": True}]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "size", "width": 800, "height": 600, "ignored": "x"},
         "settle": [{"query": "plugin:window|is_fullscreen", "want": False}, size(800, 600)]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "frameless"},
         "settle": [{"query": "plugin:window|is_decorated", "want": False}]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "framed"},
         "settle": [{"query": "plugin:window|is_decorated", "want": True}]},
        {"cmd": "pilmo_window_ctl", "args": {"op": "front"},
         "settle": [{"query": "plugin:window|is_visible", "want": True},
                    {"query": "plugin:window|is_focused", "want": True}]},
        {"report": "battle"},
        {"gate": "close"},
        {"cmd": "pilmo_window_ctl", "args": {"op": "close"}},
    ]
    game_calls = [
        ("pilmo_window_ctl", {"op": "size"}),
        ("pilmo_open_window", {"url": world.panel_address}),
        ("plugin:event|listen", {"event": "pilmo://update-progress", "handler": 1}),
        ("plugin:window|title", {}),
        ("plugin:window|inner_size", {}),
        ("pilmo_update_begin", {"filename": "a.deb"}),
        ("pilmo_app_ready", {}),
        ("tts_available", {}),
    ]

    def pages(request):
        which = request.query.get("window", [""])[0]
        if which == "battle":
            return ops_page("battle", battle_steps)
        if which == "race":
            return ops_page("race", [{"report": "race"}, {"cmd": "pilmo_window_ctl", "args": {"op": "close"}}])
        if which == "game":
            return world.web.calls_page("game", [{"cmd": c, "args": a} for c, a in game_calls])
        if which:
            return world.web.calls_page("unexpected-" + which, [])
        return ops_page("main", main_steps)

    def ops_page(name, steps):
        return world.web.page_response("window_ops.html", {"NAME": name, "STEPS": json.dumps(steps)})

    world.web.route("GET", "/app/tessel", pages, host=web, port=443)
    world.start_shell()

    # The main window.
    main = world.wait_report("main-1")["value"]["steps"]
    for op, got in zip(unknown_ops, main):
        world.check_equal((got["ok"], got.get("error")), (False, "pilmo_window_ctl: unknown op"), f"op {op!r}")
    rest = main[len(unknown_ops):]
    for key, got in zip(("op", "width"), rest):
        world.check(not got["ok"] and got["error"].startswith(f"invalid args `{key}` for command `pilmo_window_ctl`"),
                    f"the argument error names `{key}`: {got}")
    rest = rest[2:]
    for (address, error), got in zip(refused, rest):
        world.check_equal((got["ok"], got.get("error")), (False, error), f"pilmo_open_window {address!r}")
    rest = rest[len(refused):]
    for what, got in zip(("the battle window", "the game window", "the game window again"), rest):
        world.check_equal((got["ok"], got.get("value")), (True, None), f"pilmo_open_window of {what}")
    race = [(r["ok"], r.get("value", r.get("error"))) for r in rest[3]["parallel"]]
    built_again = (False, 'a window with the label "private-race" already exists')
    world.check(sorted(race, key=str) in ([(True, None), (True, None)], sorted([(True, None), built_again], key=str)),
                f"two opens of one label at once: both done, or the second refused with the build error: {race}")
    world.wait_report("race")
    world.check_equal(len(world.web.seen(lambda r: r.query.get("window") == ["race"])), 1, "one race window was built")

    # The game window: the access table knows no such label, so nothing is granted.
    game = world.wait_report("game")["value"]
    for (cmd, _), got in zip(game_calls, game["results"]):
        world.check_equal({k: v for k, v in got.items() if k != "cmd"}, acl(cmd), f"game window: {cmd}")
    world.check_equal(game["globals"]["panelUrl"], world.panel_address, "game window: __PL_PANEL_URL is the panel address")
    world.check_equal(game["href"], f"https://{web}/app/tessel?window=game", "game window: the parsed address")

    # The battle window: the main window's rights.
    battle = world.wait_report("battle", timeout=150)["value"]
    steps = battle["steps"]
    world.check_equal(battle["panelUrl"], world.panel_address, "battle window: __PL_PANEL_URL is the panel address")
    world.check_equal(battle["href"], f"https://{web}/app/tessel?window=battle", "battle window: host lower-cased")
    world.check_equal(steps[0]["value"], "Battle window", "battle window: its title")
    reads = []
    asked = [b for b in battle_steps if ("cmd" in b or "read" in b) and b.get("args") != {"op": "close"}]
    world.check_equal(len(steps), len(asked), "battle window: every step answered")
    for step, sent in zip(steps, asked):
        if "read" in step:
            reads.append(step["read"])
            continue
        expected = (True, "Battle window") if step["cmd"] == "plugin:window|title" else (True, None)
        world.check_equal((step["ok"], step.get("value")), expected, f"battle window: {step['cmd']} {step.get('args')}")
        for settled, want in zip(step["settled"], sent.get("settle", [])):
            world.check_equal(settled.get("value"), want["want"],
                              f"battle window after {step['cmd']} {step.get('args')}: {settled['query']}")
    centred(reads[0], "after size 1280 x 800", world)
    centred(reads[1], "after size 700 x 500 from maximized", world, inner={"width": 700, "height": 500})

    # A second open with the battle window's label: brought forward, its page left as it was.
    gates["battle-measured"].set()
    again = world.wait_report("main")["value"]["steps"][-1]
    world.check_equal((again["ok"], again.get("value")), (True, None), "pilmo_open_window with the label in use")
    world.check_equal(world.web.seen(lambda r: "window" in r.query and r.query["window"][0].endswith("-again")), [],
                      "neither existing window loaded the other call's address")
    world.check_equal(len(world.web.seen(lambda r: r.query.get("window") == ["battle"])), 1,
                      "the battle page was loaded once")
    titles = world.wait_for("three windows (the race window closed itself)",
                            lambda: (lambda t: t if len(t) == 3 and "Race" not in t else None)(window_titles()))
    world.check_equal(sorted(titles), sorted(["Tessel", "Battle window", PERSIAN_TITLE]),
                      "window titles: main, battle, and the default title of the game window")
    world.screenshot("three-windows")

    gates["close"].set()
    world.wait_for("the battle window to close", lambda: "Battle window" not in window_titles())
    world.check_equal(sorted(window_titles()), sorted(["Tessel", PERSIAN_TITLE]), "close closed the battle window only")
    world.check(world.programs[0].running(), "the program runs on")
