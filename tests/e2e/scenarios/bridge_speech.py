"""The desktop bridge's speech messages in the real webview, with a recording stand-in for the
speech program on PATH: the panel's ping gets a pong and its speak message reaches the speech
program with the text cut to 400 units and trimmed, the language's first part and the mapped
rate; a page whose calls the access table refuses gets no pong and starts nothing; without a
speech program there is no pong either."""

import json

from fake_speech import FakeSpeech, path_without_speech

# Leading blanks and a leading "--", then more than 400 units: the bridge keeps the first 400
# and trims them, the speech program gets them after its end-of-options marker.
RAW = " \n\t--help سلام، hello " + "ب" * 500
SPEAK = {"type": "pilmo.tts.speak", "text": RAW, "lang": "en-US", "rate": 1.5}
SPOKEN = RAW[:400].strip()
STOP = ["-C"]


def speech_page(world, path, name, host, port, next_address=""):
    world.web.page(path, "speech.html", host, port, {"NAME": name, "SPEAK": json.dumps(SPEAK), "NEXT": next_address})


def run(world):
    web = world.web_host
    fake = FakeSpeech(world.work)
    refused_address = f"http://{web}/app/tessel?standalone=1"
    speech_page(world, "/app/tessel", "panel", web, 443, refused_address)
    speech_page(world, "/app/tessel", "refused", web, 80)

    shell = world.start_shell(env=fake.env(), name="with-speech")
    panel = world.wait_report("panel")["value"]
    world.check_equal(panel["desktop"], True, "__PILMO_DESKTOP__ is set in the panel")
    world.check_equal(panel["own"], {"ok": True, "value": True}, "tts_available answers true with the speech program")
    world.check_equal(panel["pongs"], 1, "the panel's ping gets one pong")
    speaking = ["-r", "50", "-l", "en", "--", SPOKEN]
    runs = world.wait_for("the speaking run and both stop runs",
                          lambda: (lambda r: r if speaking in r and r.count(STOP) >= 2 else None)(fake.runs()),
                          timeout=15)
    world.check_equal(runs.count(speaking), 1, "one speaking run with rate 50, language en, the text after --")
    world.check_equal(runs[0], STOP, "the speak message first stops speech in progress")
    world.check_equal(runs.count(STOP), 2, "one stop run for the speak message, one for the stop message")
    world.check_equal(len(runs), 3, "nothing else ran")

    refused = world.wait_report("refused")["value"]
    world.check_equal(refused["own"], {"ok": False, "error": "Command tts_available not allowed by ACL"},
                      "the access table refuses the speech commands to a plain-http page")
    world.check_equal(refused["pongs"], 0, "a page whose calls are refused gets no pong (it keeps its own speech)")
    world.check_equal(len(fake.runs()), 3, "the refused page's speak and stop started nothing")
    world.screenshot("refused")
    shell.stop()

    speech_page(world, "/app/tessel", "absent", web, 443)
    world.start_shell(env={"PATH": path_without_speech()}, name="without-speech")
    absent = world.wait_report("absent")["value"]
    world.check_equal(absent["own"], {"ok": True, "value": False}, "tts_available answers false without it")
    world.check_equal(absent["pongs"], 0, "without a speech program the ping gets no pong")
