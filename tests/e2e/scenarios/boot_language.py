"""The boot language comes from the system `reg` command (a recording stand-in on PATH): one
call with the key of the identifier's second label and the product name, the value's last word
1065 gives "fa" in the main window's __PL_BOOT_LANG. The stand-in floods standard error before it
answers, so the program must read both of its streams together."""

import json
import os
import stat
import sys

FAKE_REG = """#!{python}
import json, sys
with open({record!r}, "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
sys.stderr.write("noise " * 200000)  # far more than a pipe holds
sys.stderr.flush()
print()
print("HKEY_CURRENT_USER\\\\Software\\\\{label}\\\\Pilmo-tessel")
print("    Installer Language    REG_SZ    {answer}")
print()
"""


def run(world):
    label = world.identifier.split(".")[1]  # the registry key's owner: the identifier's second label
    bin_dir = os.path.join(world.work, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(world.work, "reg-calls.jsonl")
    reg = os.path.join(bin_dir, "reg")
    with open(reg, "w") as f:
        f.write(FAKE_REG.format(python=sys.executable, record=record, answer="1065", label=label))
    os.chmod(reg, os.stat(reg).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    world.web.route("GET", "/app/tessel", world.web.calls_page("globals", []), host=world.web_host, port=443)
    world.start_shell(env={"PATH": bin_dir + os.pathsep + world.base_env()["PATH"]})
    value = world.wait_report("globals")["value"]
    world.check_equal(value["globals"]["bootLang"], "fa", "__PL_BOOT_LANG from the installer language 1065")

    with open(record) as f:
        calls = [json.loads(line) for line in f]
    world.check_equal(calls, [["query", f"HKCU\\Software\\{label}\\Pilmo-tessel", "/v", "Installer Language"]],
                      "one `reg` call, each argument on its own")
    world.screenshot()
