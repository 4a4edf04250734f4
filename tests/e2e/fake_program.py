"""A recording stand-in for a program the shell starts: scenarios put its folder first on the
shell's PATH. Each run appends its argument list to a log of its own."""

import os
import shlex


class FakeProgram:
    def __init__(self, work, program):
        self.bin = os.path.join(work, program + "-bin")
        self.log = os.path.join(work, program + ".log")
        os.makedirs(self.bin, exist_ok=True)
        path = os.path.join(self.bin, program)
        with open(path, "w") as f:
            # The count first, then every argument ended by a NUL, so any text survives intact.
            f.write(f"#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> {shlex.quote(self.log)}\n")
        os.chmod(path, 0o755)

    def env(self):
        """The shell's environment additions: the fake first on PATH."""
        return {"PATH": self.bin + os.pathsep + os.environ.get("PATH", "")}

    def runs(self):
        """Every run so far, as its list of arguments; a record still being written is left out."""
        try:
            with open(self.log, "rb") as f:
                fields = f.read().split(b"\0")[:-1]
        except FileNotFoundError:
            return []
        out, i = [], 0
        while i < len(fields):
            n = int(fields[i])
            if i + 1 + n > len(fields):
                break
            out.append([a.decode("utf-8") for a in fields[i + 1 : i + 1 + n]])
            i += 1 + n
        return out
