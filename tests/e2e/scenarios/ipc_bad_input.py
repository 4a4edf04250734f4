"""Bad input over IPC from the panel: payloads that are no object, raw bytes, deep nesting, an
8 MB string, a lone surrogate, odd command names and 10,000 calls in one burst. Every call is
answered with a value or an error text, the burst's answers all reach their own calls, the shell
keeps answering afterwards and is still running."""


def run(world):
    world.web.page("/app/tessel", "ipc_bad_input.html", host=world.web_host, port=443)
    shell = world.start_shell()
    value = world.wait_report("bad-input", timeout=120)["value"]

    def answered(result, what):
        world.check(result["ok"] or result.get("errorType") == "string", f"{what} is answered: {result}")

    for i, result in enumerate(value["nonObject"]):
        answered(result, f"non-object payload {i}")
        world.check(not result["ok"], f"non-object payload {i} is refused as arguments: {result}")
    answered(value["bytes"], "a bytes payload")
    world.check(not value["bytes"]["ok"], f"bytes are no arguments object: {value['bytes']}")
    answered(value["buffer"], "a 1 MiB buffer to a command without arguments")
    world.check_equal(value["deep"], {"ok": True, "type": "string", "length": 1}, "4,000 levels of nesting")
    world.check_equal(value["huge"], {"ok": True, "type": "string", "length": 8 << 20}, "an 8 MiB string")
    answered(value["loneSurrogate"], "a lone surrogate")
    world.check_equal(value["nulInPath"], {"ok": True, "type": "string", "length": 3}, "a NUL inside a string")
    for i, result in enumerate(value["oddNames"]):
        answered(result, f"odd command name {i}")
        if i == 3:  # a lone surrogate cannot be read as JSON text at all
            world.check_equal(result["error"], "malformed IPC message", "a command name with a lone surrogate")
        else:
            world.check(not result["ok"] and result["error"].endswith(" not allowed by ACL"),
                        f"odd command name {i} is refused by the access check: {result}")
    world.check_equal(value["burst"], {"answered": 10000, "right": 10000}, "10,000 calls in a burst")
    world.check_equal(value["after"], {"ok": True, "value": "answering"}, "a call after all that")
    world.check(shell.running(), "the shell is still running")
