"""Self-update from a page on the real program. The shipped build names no publisher key and
refuses every install. The e2e test build, which trusts the harness's test key, answers the
refusals with their texts and starts nothing (chunk or install before begin, an installer kind it
cannot check, bad base64, a chunk past the announced size, a size mismatch, a tampered byte, a missing trailer, another key, a file
emptied after streaming); a signed AppImage streamed in several chunks gets exact progress events,
is started (it writes a marker file), and the program exits with 0 about 900 ms after the reply."""

import json
import math
import os
import subprocess
import threading
import time

CHUNK = 100  # bytes per pilmo_update_chunk
GROWING = (10, 60, 150)  # the signed installer's pieces: the program's decode buffer grows on the way


def percent(received, total):
    if total == 0:
        return -1
    return min(100, math.floor(received / total * 100 + 0.5))


def counts(size, chunks=(CHUNK,)):
    """The running byte counts of a file of `size` bytes sent in pieces of `chunks` (the last repeated)."""
    out, at = [], 0
    while at < size:
        at = min(size, at + chunks[min(len(out), len(chunks) - 1)])
        out.append(at)
    return out


def payloads(size, total, chunks=(CHUNK,)):
    return [f'{{"received":{r},"total":{total},"percent":{percent(r, total)}}}' for r in counts(size, chunks)]


def run(world):
    for need in ("update_shell_path", "update_key", "sign_installer"):
        if not getattr(world, need):
            raise RuntimeError(f"the harness was not given the update test build ({need})")
    web = world.web_host
    work = world.work

    def marker(name):
        return os.path.join(work, "marker-" + name)

    def script(name):
        # A stand-in installer: records that it ran. The signature trailer follows its exit.
        body = f"#!/bin/sh\n# Tessel e2e stand-in installer ({name}).\nprintf ran > '{marker(name)}'\nexit 0\n"
        return (body + "#" * 40 + "\n" * 3).encode()

    def sign(data, key, path):
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run([world.sign_installer, "sign", key, path], check=True)
        with open(path, "rb") as f:
            return f.read()

    other_key = os.path.join(work, "other.key")
    subprocess.run([world.sign_installer, "keygen", other_key], check=True, capture_output=True)
    good = sign(script("good"), world.update_key, os.path.join(work, "good.AppImage"))
    tampered = good.replace(b"marker-good", b"marker-tamp", 1)
    unsigned = script("unsigned")
    wrong_key = sign(script("wrong"), other_key, os.path.join(work, "wrong.AppImage"))
    files = {"good": good, "tampered": tampered, "unsigned": unsigned, "wrong": wrong_key}
    for name, data in files.items():
        world.web.route("GET", f"/files/{name}", lambda r, data=data: world.web.binary_response(data), host=web, port=443)

    gates = {"emptied": threading.Event()}

    def gate(request):
        name = request.query.get("name", [""])[0]
        if name in gates:
            gates[name].wait(90)
        return world.web.empty_response()

    world.web.route("GET", "/gate", gate, host=web, port=443)
    plan = {}
    world.web.route("GET", "/app/tessel", lambda r: world.web.page_response("update.html", plan), host=web, port=443)

    def begin(name, total=None):
        return {"cmd": "pilmo_update_begin", "args": {"filename": name, **({} if total is None else {"total": total})}}

    def stream(name, **how):
        return {"stream": f"/files/{name}", "chunk": CHUNK, **how}

    install = {"cmd": "pilmo_update_install", "args": {}}
    # The staging folder is the user's own, in the runtime folder the harness gives the program.
    staged = os.path.join(world.base_env()["XDG_RUNTIME_DIR"], "pilmo-update") + "/"

    # -- The shipped build: no publisher key, so nothing is ever started.
    plan.update(NAME="shipped", STEPS=json.dumps([begin("Tessel-2.0.AppImage", len(good)), stream("good"), install]))
    shipped = world.start_shell(name="shipped")
    value = world.wait_report("shipped")["value"]
    world.check_equal(value["listening"], True, "the panel listens to the progress event")
    world.check_equal(value["steps"][-1]["error"], "Failed to start installer: this build names no update publisher key",
                      "the shipped build refuses a signed installer")
    time.sleep(1.5)  # an exit thread would have ended it by now
    world.check(shipped.running(), "the shipped build runs on")
    shipped.stop()

    # -- The test build.
    size = len(good)
    steps = [
        {"cmd": "pilmo_update_chunk", "args": {"data": "QQ=="}},
        install,
        begin("setup.EXE", 2), {"cmd": "pilmo_update_chunk", "args": {"data": "TVo="}}, install,
        begin("bad.AppImage"), {"cmd": "pilmo_update_chunk", "args": {"data": "YW-i"}},
        {"cmd": "pilmo_update_chunk", "args": {"data": "QUJD"}},
        begin("over.AppImage", 3), {"cmd": "pilmo_update_chunk", "args": {"data": "QUJDRA=="}},
        begin("mismatch.AppImage", size + 1), stream("good"), install,
        begin("tampered.AppImage", size), stream("tampered", wrap=True), install,
        begin("unsigned.AppImage"), stream("unsigned"), install,
        begin("wrong.AppImage", len(wrong_key)), stream("wrong", unpadded=True), install,
        begin("emptied.AppImage"), stream("good"), {"report": "emptied-ready"}, {"gate": "emptied"}, install,
        begin("C:\\Updates\\Tessel 2.0.AppImage", size), stream("good", wrap=True, chunks=GROWING),
    ]
    expected_events = (
        ['{"received":2,"total":2,"percent":100}', '{"received":3,"total":0,"percent":-1}']
        + payloads(size, size + 1) + payloads(size, size) + payloads(len(unsigned), 0)
        + payloads(len(wrong_key), len(wrong_key)) + payloads(size, 0) + payloads(size, size, GROWING)
    )
    steps += [{"events": len(expected_events)}, install]
    plan.update(NAME="keyed", STEPS=json.dumps(steps))
    program = world.start_shell(name="keyed", executable=world.update_shell_path)

    world.wait_report("emptied-ready")
    with open(staged + "emptied.AppImage", "r+b") as f:
        f.truncate(0)
    gates["emptied"].set()

    report = world.wait_report("keyed")
    exited_at = None
    deadline = time.monotonic() + 20
    while exited_at is None and time.monotonic() < deadline:
        if not program.running():
            exited_at = time.time() * 1000
        else:
            time.sleep(0.01)
    value = report["value"]
    got = value["steps"]

    def result(step):
        if "replies" in step:
            return [r.get("value", r.get("error")) for r in step["replies"]]
        return (step["ok"], step.get("value", step.get("error")))

    no_check = "Failed to start installer: installers of this kind cannot be checked on this system"
    expected = [
        (False, "no download in progress"), (False, "no download in progress"),
        (True, staged + "setup.EXE"), (True, 2), (False, no_check),
        (True, staged + "bad.AppImage"), (False, "bad base64"), (True, 3),
        (True, staged + "over.AppImage"), (False, "chunk past the announced size: 4 bytes of 3"),
        (True, staged + "mismatch.AppImage"), counts(size), (False, "size mismatch"),
        (True, staged + "tampered.AppImage"), counts(size), (False, "Failed to start installer: bad signature"),
        (True, staged + "unsigned.AppImage"), counts(len(unsigned)), (False, "Failed to start installer: no signature"),
        (True, staged + "wrong.AppImage"), counts(len(wrong_key)), (False, "Failed to start installer: bad signature"),
        (True, staged + "emptied.AppImage"), counts(size), (False, "incomplete download"),
        (True, staged + "Tessel2.0.AppImage"), counts(size, GROWING),
        (True, staged + "Tessel2.0.AppImage"),
    ]
    labels = [s.get("cmd", s.get("stream")) + " " + json.dumps(s.get("args", "")) for s in steps
              if "cmd" in s or "stream" in s]
    world.check_equal(len(got), len(expected), "every step answered")
    for label, step, want in zip(labels, got, expected):
        world.check_equal(result(step), want, label)
    world.check(len(counts(size, GROWING)) >= 3, f"the installer went in several chunks ({counts(size, GROWING)})")
    world.check_equal(value["events"], expected_events, "progress events, exactly, one per chunk")

    with open(staged + "Tessel2.0.AppImage", "rb") as f:
        world.check(f.read() == good, "the staged file holds the streamed installer byte for byte")
    world.check_equal(os.path.getsize(staged + "over.AppImage"), 0, "the refused chunk wrote nothing")
    world.check_equal(oct(os.stat(staged).st_mode & 0o777), oct(0o700), "the staging folder is the user's alone")
    world.wait_for("the installer's marker", lambda: os.path.exists(marker("good")), timeout=10)
    for name in ("tamp", "unsigned", "wrong"):
        world.check(not os.path.exists(marker(name)), f"the {name} installer never ran")

    world.check(exited_at is not None, "the program ended after the install")
    if exited_at is not None:
        world.check_equal(program.proc.returncode, 0, "exit code after the install")
        delay = exited_at - got[-1]["at"]
        world.check(600 <= delay <= 5000, f"the program ended about 900 ms after the reply ({delay:.0f} ms)")
