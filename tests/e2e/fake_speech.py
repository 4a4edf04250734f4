"""A recording stand-in for the speech program: scenarios put it on the shell's PATH, since the
real `spd-say` needs audio that the sandbox lacks. Each run appends its argument list."""

import os


class FakeSpeech:
    def __init__(self, work):
        self.bin = os.path.join(work, "speech-bin")
        self.log = os.path.join(work, "speech.log")
        os.makedirs(self.bin, exist_ok=True)
        path = os.path.join(self.bin, "spd-say")
        with open(path, "w") as f:
            # The count first, then every argument ended by a NUL, so any text survives intact.
            f.write("#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> \"$FAKE_SPEECH_LOG\"\n")
        os.chmod(path, 0o755)

    def env(self):
        """The shell's environment additions: the fake first on PATH, and where it records."""
        return {"PATH": self.bin + os.pathsep + os.environ.get("PATH", ""), "FAKE_SPEECH_LOG": self.log}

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


def path_without_speech():
    """PATH without any folder that holds a real speech program."""
    dirs = os.environ.get("PATH", "").split(os.pathsep)
    return os.pathsep.join(d for d in dirs if d and not os.path.exists(os.path.join(d, "spd-say")))
