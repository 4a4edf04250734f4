"""A recording stand-in for the speech program: scenarios put it on the shell's PATH, since the
real `spd-say` needs audio that the sandbox lacks. Each run appends its argument list."""

import os

from fake_program import FakeProgram


class FakeSpeech(FakeProgram):
    def __init__(self, work):
        super().__init__(work, "spd-say")


def path_without_speech():
    """PATH without any folder that holds a real speech program."""
    dirs = os.environ.get("PATH", "").split(os.pathsep)
    return os.pathsep.join(d for d in dirs if d and not os.path.exists(os.path.join(d, "spd-say")))
