"""Calls from the panel in the main window (Persian UI language): the own-page commands answer,
unhandled or ungranted keys get the framework's exact texts, a missing argument gets the argument
error, and a cross-origin frame inside the panel gets nothing and runs nothing."""

import time


def run(world):
    frame_call = f"https://{world.web_host}/app/tessel?from=frame"
    world.web.page("/frame", "frame.html", host=world.domain, port=443, substitutions={"CALL_URL": frame_call})
    calls = [
        ("pilmo_app_ready", {}, {"ok": True, "value": None}),
        ("pilmo_gate_show", {}, {"ok": True, "value": None}),
        ("pilmo_gate_open", {}, {"ok": True, "value": None}),
        ("wexa_devtools", {}, {"ok": False, "error": "Command wexa_devtools not found"}),
        ("wexa_set_options", {"x": 1}, {"ok": False, "error": "Command wexa_set_options not found"}),
        ("PILMO_APP_READY", {}, {"ok": False, "error": "Command PILMO_APP_READY not allowed by ACL"}),
        ("plugin:window|close", {}, {"ok": False, "error": "Command plugin:window|close not allowed by ACL"}),
        ("plugin:window|title", {}, {"ok": True, "value": "\u062a\u0633\u0644"}),
    ]
    page_calls = [{"cmd": c, "args": a} for c, a, _ in calls]
    page_calls.append({"cmd": "pilmo_open_app_window", "args": {}})
    world.web.route(
        "GET", "/app/tessel",
        world.web.calls_page("calls", page_calls, frame=f"https://{world.domain}/frame"),
        host=world.web_host, port=443,
    )
    world.start_shell(env={"LANG": "fa_IR.UTF-8"})
    value = world.wait_report("calls")["value"]
    results = value["results"]
    for (cmd, _, expected), got in zip(calls, results):
        world.check_equal({k: v for k, v in got.items() if k != "cmd"}, expected, cmd)
    missing = results[len(calls)]
    world.check(
        not missing["ok"] and missing["error"].startswith("invalid args `url` for command `pilmo_open_app_window`"),
        f"pilmo_open_app_window without url gets the argument error naming command and key: {missing}",
    )

    frame = value["frame"]
    world.check_equal(frame["origin"], f"https://{world.domain}", "the frame has its own origin")
    world.check_equal(frame["replies"], 0, "no call from the frame is answered")
    world.check_equal(frame["topDocument"], "SecurityError", "the top document is out of the frame's reach")
    world.check_equal(frame["invoke"], None, "the frame's invoke, if it has one, gets nothing")
    world.check_equal(frame["handler"], "undefined", "the native message handler is out of the frame's reach")
    time.sleep(1)  # a command the frame got through would have started a process by now
    world.check_equal(world.web.seen(lambda r: "from" in r.query), [], "the frame's command started nothing")
    world.check_equal(len(world.shell_processes()), 1, "one program process")
    world.screenshot()
