"""What a user sees of the shell's window: the text of its page (select all, copy, read the
clipboard) and the colour of a point of a screenshot."""

import shutil
import subprocess


def _run(cmd, timeout=10):
    return subprocess.run(cmd, capture_output=True, timeout=timeout)


def tools_missing():
    """The tools this needs that are not installed (scripts/install-deps.sh installs them)."""
    return [t for t in ("xdotool", "xclip", "convert") if not shutil.which(t)]


def have_tools(world):
    """Whether the tools are there; a failed check names the missing ones when they are not."""
    missing = tools_missing()
    if missing:
        world.check(False, "tools for reading the window are missing: " + ", ".join(missing))
    return not missing


def window_ids(title):
    done = _run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"])
    return [w for w in done.stdout.decode().split() if w]


def page_text(title):
    """The page's text in the visible window called `title`, as copying all of it gives it; ""
    when there is no such window or nothing could be copied."""
    ids = window_ids(title)
    if not ids:
        return ""
    # Clear the clipboard first so that an earlier copy is never read as this one.
    subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], timeout=10)
    _run(["xdotool", "windowactivate", "--sync", ids[0]])
    _run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"])
    done = _run(["xclip", "-selection", "clipboard", "-o"], timeout=5)
    # Leave no selection behind (a click on the window's bottom-left corner, where the pages
    # under test have nothing): the next screenshot shows the page as it is.
    _run(["xdotool", "mousemove", "--window", ids[0], "8", "600", "click", "1"])
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def press(title, *keys):
    ids = window_ids(title)
    if ids:
        _run(["xdotool", "windowactivate", "--sync", ids[0]])
        _run(["xdotool", "key", "--clearmodifiers", *keys])
    return bool(ids)


def screen_pixel(x, y, scratch):
    """The colour at (x, y) of the whole screen now, through a scratch PNG."""
    if _run(["import", "-window", "root", scratch], timeout=30).returncode != 0:
        return ""
    return pixel(scratch, x, y)


def pixel(png, x, y):
    """The colour at (x, y) of a PNG as "RRGGBB"."""
    done = _run(["convert", png, "-format", f"%[hex:p{{{x},{y}}}]", "info:-"])
    return done.stdout.decode().strip().upper()[:6]


def wait_page_text(world, title, needle, timeout=20):
    """The window's page text once it holds `needle` (copying can come up empty while the
    window is still busy)."""
    return world.wait_for(f"{needle!r} in the window's text",
                          lambda: (lambda t: t if needle in t else None)(page_text(title)), timeout=timeout, poll=0.5)
