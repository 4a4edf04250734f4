"""What another process or account can leave in the shared sign-in folder, against every path that
touches it: the state query, start-up, the running watcher and the one-shot sign-out. One row per
bad entry: the marker as a folder, a FIFO, a link to /dev/zero or a huge file; the lock as a
dangling link, a folder or a file that are old (stale), or a file from the future (never stale);
the folder itself as a link, another user's or open to everyone (found by its computed name in a
temporary folder, with no XDG_RUNTIME_DIR). For each path: the exit code, a time bound, the
lines, and what the folder and the vault hold afterwards. Nothing aborts, hangs or is lost."""

import os
import queue
import shutil
import time

from signin_fixture import FakeAuth, fnv_home, log_lines, read_record, seed_record, signin_page, wait_log

STORED = "stored-refresh-0123456789abcdef"
ELSEWHERE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
HANDOFF = "start: shared session \u2192 ticket hand-off"
PLANTED = 9_000_000_000_000  # a marker far in the future that someone else plants


def old(path, seconds=60):
    t = time.time() - seconds
    os.utime(path, (t, t), follow_symlinks=False)


def fresh_folder(path):
    os.makedirs(path, mode=0o700)
    os.chmod(path, 0o700)


def plant_marker(kind):
    def plant(folder):
        marker = os.path.join(folder, "signed-out-at")
        if os.path.lexists(marker):
            return
        if kind == "folder":
            os.mkdir(marker)
        elif kind == "fifo":
            os.mkfifo(marker)
        elif kind == "zero":
            os.symlink("/dev/zero", marker)
        else:
            with open(marker, "wb") as f:
                f.truncate(2 << 30)

    return plant


def plant_lock(kind):
    def plant(folder):
        lock = os.path.join(folder, "device.lock")
        if os.path.lexists(lock):
            return
        if kind == "dangling":
            os.symlink(os.path.join(folder, "gone"), lock)
        elif kind == "folder":
            os.mkdir(lock)
        else:
            with open(lock, "w") as f:
                f.write("1\n")
        if kind == "future":
            t = time.time() + 3600
            os.utime(lock, (t, t))
        else:
            old(lock)

    return plant


def entry_kind(path):
    if not os.path.lexists(path):
        return None
    if os.path.islink(path):
        return "link"
    if os.path.isdir(path):
        return "folder"
    if not os.path.isfile(path):
        return "other"
    if os.path.getsize(path) > 64:
        return "huge"
    with open(path) as f:
        text = f.read().strip()
    return int(text) if text.lstrip("-").isdigit() else "text"


class Row:
    """One bad entry. `folder` is where the program finds its shared folder; `plant` puts the entry
    there (again, when a path removed it); `refused` names the folder's fault."""

    def __init__(self, name, plant=None, refused=None, raised=True, future_lock=False):
        self.name = name
        self.plant = plant
        self.refused = refused
        self.raised = raised  # the sign-out raises the marker (and the watcher acts on it)
        self.future_lock = future_lock  # the lock is never stale: busy everywhere


ROWS = [
    Row("marker is a folder", plant_marker("folder"), raised=False),
    Row("marker is a FIFO", plant_marker("fifo")),
    Row("marker is a link to /dev/zero", plant_marker("zero")),
    Row("marker is a huge file", plant_marker("huge")),
    Row("lock is an old dangling link", plant_lock("dangling")),
    Row("lock is an old empty folder", plant_lock("folder")),
    Row("lock is a stale file", plant_lock("stale")),
    Row("lock is a file from the future", plant_lock("future"), raised=False, future_lock=True),
    Row("folder is a link", refused="is a symbolic link", raised=False),
    Row("folder is another user's", refused="belongs to another user", raised=False),
    Row("folder is open to everyone", refused="may be written by other users", raised=False),
]


def drain_reports(world):
    world.web._seen_reports.clear()
    while True:
        try:
            world.web.reports.get_nowait()
        except queue.Empty:
            return


def timed(world, *args, env, name):
    program = world.start_shell(*args, env=env, name=name)
    started = time.monotonic()
    code = program.wait(30)
    return code, program.stdout(), program.stderr(), time.monotonic() - started


def prepare(world, index, row):
    """The folder of this row, made as the row says, with the program's environment to find it."""
    base = os.path.join(world.work, f"row{index}")
    os.makedirs(base)
    if row.refused is None:
        folder = os.path.join(base, "shared")
        fresh_folder(folder)
        row.plant(folder)
        return folder, {"PILMO_SIGNIN_DIR": folder}
    # The computed name under a temporary folder, as without XDG_RUNTIME_DIR.
    folder = os.path.join(base, "pilmo-signin-" + fnv_home(world.home))
    real = os.path.join(base, "real")
    fresh_folder(real)
    with open(os.path.join(real, "signed-out-at"), "w") as f:
        f.write("1\n")
    if row.refused == "is a symbolic link":
        os.symlink(real, folder)
    else:
        os.rename(real, folder)
        if row.refused == "belongs to another user":
            os.chown(folder, 65534, 65534)
        else:
            os.chmod(folder, 0o777)
    return folder, {"TMPDIR": base, "XDG_RUNTIME_DIR": ""}


def run_row(world, index, row):
    drain_reports(world)
    seed_record(world, STORED)
    folder, env = prepare(world, index, row)
    what = row.name
    refusal = f"shared folder: {folder} {row.refused}" if row.refused else None

    # State: reads the vault only.
    code, out, err, took = timed(world, "--pilmo-signin-state", env=env, name=f"state{index}")
    world.check_equal((code, out, err), (0, "shared sign-in: signed in\n", ""), f"{what}: state")
    world.check(took < 10, f"{what}: state in {took:.1f} s")

    # Start-up: the window opens, with a hand-off unless the lock cannot be had.
    started = time.monotonic()
    shell = world.start_shell(env=env, name=f"app{index}")
    busy = row.refused is not None or row.future_lock
    world.wait_report("panel" if busy else "handoff", timeout=30)
    took = time.monotonic() - started
    world.check(took < 25, f"{what}: the window opened after {took:.1f} s")
    if busy:
        wait_log(world, shell, "start: own sign-in (busy)")
    else:
        wait_log(world, shell, HANDOFF)
    if refusal:
        world.check(refusal in log_lines(shell), f"{what}: start-up says why it refused the folder")
        # Someone else raises a marker in the folder it refused: not for this app to act on.
        with open(os.path.join(folder, "signed-out-at"), "w") as f:
            f.write(f"{PLANTED}\n")

    # The watcher makes a few passes over the entry and the app lives on.
    time.sleep(3.5)
    world.check(shell.running(), f"{what}: the app still runs after its watcher met the entry")
    world.check(ELSEWHERE not in log_lines(shell), f"{what}: the watcher did not act yet")

    # Sign-out from another process.
    if row.plant:
        row.plant(folder)
    code, out, err, took = timed(world, "--pilmo-signout", env=env, name=f"signout{index}")
    if busy:
        expected_err = (f"shared sign-in: {refusal}\n" if refusal else "") + "shared sign-in: sign-out failed (busy)\n"
        world.check_equal((code, out, err), (2, "", expected_err), f"{what}: sign-out")
        world.check(read_record(world) is not None, f"{what}: a busy sign-out keeps the record")
    else:
        world.check_equal((code, out, err), (0, "shared sign-in: signed out (record removed)\n", ""), f"{what}: sign-out")
        world.check_equal(read_record(world), None, f"{what}: the record is gone")
    world.check(took < 12, f"{what}: sign-out in {took:.1f} s")

    marker = entry_kind(os.path.join(folder, "signed-out-at"))
    lock = entry_kind(os.path.join(folder, "device.lock"))
    if row.refused:
        world.check_equal((marker, lock), (PLANTED, None), f"{what}: the refused folder is left as it was")
        world.check_equal(os.path.islink(folder), row.refused == "is a symbolic link", f"{what}: the folder stays what it was")
    elif row.raised:
        world.check(isinstance(marker, int) and marker > 0, f"{what}: the marker was raised: {marker!r}")
        world.check_equal(lock, None, f"{what}: no lock entry is left")
    elif row.future_lock:
        world.check_equal((marker, lock), (None, 1), f"{what}: nothing written, the future lock stays")
    else:
        world.check_equal((marker, lock), ("folder", None), f"{what}: the marker folder stays, no lock is left")

    # The watcher still works: it acts on a raised marker, and on nothing else.
    if row.raised:
        wait_log(world, shell, ELSEWHERE, timeout=10)
        world.wait_report("panel", timeout=10)
    else:
        time.sleep(2.5)
        world.check(ELSEWHERE not in log_lines(shell), f"{what}: the watcher acts on nothing")
    world.check(shell.running(), f"{what}: the app still runs")
    shell.stop()
    for line in ("terminate called", "Aborted", "AddressSanitizer"):
        world.check(line not in shell.stderr(), f"{what}: no {line!r} from the app")
    # Leave nothing behind that a later row's computed folder could meet.
    if row.refused == "is a symbolic link":
        os.unlink(folder)
    shutil.rmtree(os.path.join(world.work, f"row{index}"), ignore_errors=True)


def run(world):
    world.start_keyring()
    FakeAuth(world)
    web = world.web_host
    world.web.route("GET", "/app/tessel", lambda r: signin_page(world, "panel"), host=web, port=443)
    world.web.route("GET", "/api/sso/session", lambda r: signin_page(world, "handoff"), host=web, port=443)
    started = time.monotonic()
    for index, row in enumerate(ROWS):
        run_row(world, index, row)
    print(f"note: {len(ROWS)} rows in {time.monotonic() - started:.0f} s", flush=True)
