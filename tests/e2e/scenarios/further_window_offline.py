"""Windows that pilmo_open_window opens get no offline page: a further window whose address
cannot be reached shows the engine's own error page and never retries, even once the server is
up; and the default "pilmo-game" window, whose calls the access table refuses, gets no pong for
its ping, so its page keeps its own speech."""

import json
import time

import screen
from fake_speech import FakeSpeech

PORT = 9450
TITLE = "Further window"


def run(world):
    if not screen.have_tools(world):
        return
    web = world.web_host
    fake = FakeSpeech(world.work)
    unreachable = f"https://{web}:{PORT}/app/tessel?window=further"
    game = f"https://{web}/app/tessel?window=game"
    opens = [
        {"cmd": "pilmo_open_window", "args": {"url": unreachable, "label": "pilmo-battle-1", "title": TITLE}},
        {"cmd": "pilmo_open_window", "args": {"url": game}},
    ]
    main_page = world.web.calls_page("main", opens)
    speech = world.web.page_response("speech.html", {
        "NAME": "game", "SPEAK": json.dumps({"type": "pilmo.tts.speak", "text": "salam"}), "NEXT": ""})
    world.web.route("GET", "/app/tessel",
                    lambda r: speech if r.query.get("window") == ["game"] else main_page, host=web, port=443)
    world.web.route("GET", "/app/tessel", world.web.calls_page("further-retried", []), host=web, port=PORT)
    world.start_shell(env=fake.env())

    opened = world.wait_report("main")["value"]["results"]
    world.check_equal([r["ok"] for r in opened], [True, True], f"both windows open: {opened}")

    game_value = world.wait_report("game")["value"]
    world.check_equal(game_value["own"], {"ok": False, "error": "Command tts_available not allowed by ACL"},
                      "the pilmo-game window's calls are refused")
    world.check_equal(game_value["pongs"], 0, "its ping gets no pong: the page keeps its own speech")
    world.check_equal(fake.runs(), [], "and its speak message started nothing")

    world.wait_for("the further window's page", lambda: screen.window_ids(TITLE), timeout=20)
    time.sleep(2)  # time for whatever page the failure brings
    text = screen.page_text(TITLE)
    world.check("Retry" not in text and "error " not in text and "Connection refused" in text,
                f"the further window shows the engine's error page, no offline page: {text!r}")
    world.screenshot("further")
    world.serve(PORT)
    up = time.monotonic()
    time.sleep(12)  # longer than the offline page's retry period
    world.check_equal(world.web.seen(lambda r: r.port == PORT), [],
                      f"nothing retried the further window's address in {time.monotonic() - up:.0f} s")
