"""The shell against the bare WebKitGTK program, in the e2e harness's world (run through
tests/e2e/harness.py as a scenario; bench/run.py does that). Settings come from the environment:
BENCH_BARE (the bare program), BENCH_RESULTS (where the figures go, JSON), BENCH_RUNS,
BENCH_WARMUPS, BENCH_IPC_CALLS, BENCH_IPC_ROUNDS, BENCH_UPDATE_RUNS, BENCH_PHASES (of "start,ipc,update"). Both programs get the same environment,
including the two WebKit settings the shell defaults to, so that the figures compare the shell's
own work and not two engine modes."""

import json
import os
import statistics
import time

from harness import Response

HERE = os.path.dirname(os.path.abspath(__file__))
WEBKIT_CHILDREN = ("WebKitWebProces", "WebKitNetworkP", "WebKitGPUProces")  # /proc comm is cut at 15
ENGINE_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def setting(name, default):
    return int(os.environ.get(name, default))


def children_of():
    """{ppid: [pid]} of every process in this pid namespace."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(tree.get(p, []))
    return found


def memory_kib(pid):
    """Resident memory of `pid` and all its descendants from smaps_rollup, in KiB: total RSS, PSS
    and USS (pages no other process maps), and the same per process name."""
    total = {"rss": 0, "pss": 0, "uss": 0}
    each = []
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                fields = {k: int(v.split()[0]) for k, v in (line.split(":", 1) for line in f.read().splitlines()[1:])}
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        one = {"rss": fields["Rss"], "pss": fields["Pss"], "uss": fields["Private_Clean"] + fields["Private_Dirty"]}
        for key in total:
            total[key] += one[key]
        each.append(dict(one, name=name))
    return total, each[:1] + sorted(each[1:], key=lambda e: e["name"])


def webkit_processes():
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip().startswith(WEBKIT_CHILDREN):
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


class Bench:
    def __init__(self, world):
        self.world = world
        self.bare = os.environ["BENCH_BARE"]
        self.homes = {}

    def address(self, mode, run):
        address = f"https://{self.world.web_host}/app/tessel?standalone=1&sv=1.0.0.2&mode={mode}&run={run}"
        return address + (f"&calls={setting('BENCH_IPC_CALLS', 2000)}" if mode == "ipc" else "")

    def start(self, program, mode, run, extra=()):
        """Starts `program` ("shell" or "bare") on the bench page; answers (Program, start ms)."""
        world = self.world
        env = world.base_env()
        env.update(ENGINE_ENV)
        # One home per program, kept between runs, as a user's would be.
        home = self.homes.setdefault(program, os.path.join(world.work, "home-" + program))
        os.makedirs(home, exist_ok=True)
        env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
                   XDG_CONFIG_HOME=home + "/.config")
        argv = [world.shell_path if program == "shell" else self.bare, self.address(mode, run), *extra]
        # For finding where the time goes, e.g. "perf record -g -o /tmp/shell.data --".
        argv = os.environ.get(f"BENCH_{program.upper()}_PREFIX", "").split() + argv
        started = time.time() * 1000
        proc = world.start_program(argv, env=env, name=f"{program}-{mode}-{run}")
        return proc, started

    def report(self, name, program, run, timeout=60):
        value = self.world.wait_report(name, timeout)["value"]
        if value.get("program") != program or value.get("run") != str(run):
            raise AssertionError(f"report {name} from {value.get('program')}/{value.get('run')}, not {program}/{run}")
        return value

    def stop(self, proc):
        proc.stop()
        # The engine's children end once their parent has gone; the next run starts without them.
        self.world.wait_for("the WebKit processes to end", lambda: not webkit_processes(), timeout=20, poll=0.02)

    def start_run(self, program, run, settle):
        proc, started = self.start(program, "start", run)
        dcl = self.report("dcl", program, run)
        self.report("load", program, run)
        result = {"startMs": dcl["epochMs"] - started}
        if settle:
            time.sleep(settle)
            total, each = memory_kib(proc.proc.pid)
            result.update(rssKiB=total["rss"], pssKiB=total["pss"], ussKiB=total["uss"], processes=each)
        self.stop(proc)
        return result

    def ipc_run(self, program, run):
        proc, _ = self.start(program, "ipc", f"i{run}")
        self.report("dcl", program, f"i{run}")
        self.report("load", program, f"i{run}")
        value = self.report("ipc", program, f"i{run}", timeout=120)
        self.stop(proc)
        return value

    def update_run(self, program, run):
        extra = ()
        sink = None
        if program == "bare":
            sink = os.path.join(self.world.work, f"bare-sink-{run}")
            extra = ("--sink", sink)
        proc, _ = self.start(program, "update", f"u{run}", extra)
        self.report("dcl", program, f"u{run}")
        self.report("load", program, f"u{run}")
        value = self.report("update", program, f"u{run}", timeout=300)
        self.stop(proc)
        if sink and "error" not in value:
            value["sinkBytes"] = os.path.getsize(sink)
            os.remove(sink)
        return value


def summary(values):
    return {"min": min(values), "median": statistics.median(values), "max": max(values), "n": len(values)}


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def run(world):
    with open(os.path.join(HERE, "bench.html"), encoding="utf-8") as f:
        page = f.read()
    # Cross-origin isolated, so that the page clock shows finer steps than a millisecond.
    isolated = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}
    world.web.route("GET", "/app/tessel", lambda _: Response(200, page, headers=isolated), host=world.web_host, port=443)
    bench = Bench(world)
    runs, warmups = setting("BENCH_RUNS", 10), setting("BENCH_WARMUPS", 2)
    results = {"programs": {}}
    programs = ("shell", "bare")
    phases = os.environ.get("BENCH_PHASES", "start,ipc,update").split(",")

    # Cold start and memory: the two programs take turns, so that drift of the machine hits both.
    starts = {p: [] for p in programs}
    for i in range(warmups + runs if "start" in phases else 0):
        for p in programs:
            r = bench.start_run(p, i, settle=2.0 if i >= warmups else 0)
            if i >= warmups:
                starts[p].append(r)
    for p in programs if starts["shell"] else ():
        results["programs"][p] = {
            "startMs": summary([r["startMs"] for r in starts[p]]),
            "rssKiB": summary([r["rssKiB"] for r in starts[p]]),
            "pssKiB": summary([r["pssKiB"] for r in starts[p]]),
            "ussKiB": summary([r["ussKiB"] for r in starts[p]]),
            "processes": starts[p][-1]["processes"],
        }

    # Round trips: rounds of `calls` in turns, the figures over all rounds of a program.
    calls = setting("BENCH_IPC_CALLS", 2000)
    times = {p: [] for p in programs}
    batches = {p: [] for p in programs}
    rounds = {p: [] for p in programs}
    for i in range(setting("BENCH_IPC_ROUNDS", 3) if "ipc" in phases else 0):
        for p in programs:
            entry = results["programs"].setdefault(p, {})
            if "ipc" in entry:
                continue  # failed before
            value = bench.ipc_run(p, i)
            if "error" in value:
                entry["ipc"] = {"error": value["error"]}
                world.check(False, f"{p}: ipc round trips: {value['error']}")
                continue
            world.check(len(value["timesMs"]) == calls, f"{p}: {calls} round trips timed")
            times[p].extend(t * 1000 for t in value["timesMs"])
            batches[p].extend(t * 1000 for t in value["batchMs"])
            rounds[p].append(percentile([t * 1000 for t in value["timesMs"]], 50))
            batch = value["batch"]
            entry["clock"] = {"stepUs": value["clockStepMs"] * 1000, "answer": value["answer"]}
    for p in programs:
        if times[p]:
            entry = results["programs"][p]
            t = times[p]
            entry["ipc"] = {"p50Us": percentile(t, 50), "p99Us": percentile(t, 99), "meanUs": statistics.fmean(t),
                            "calls": len(t), "clockStepUs": entry.pop("clock")["stepUs"],
                            "batchP50Us": percentile(batches[p], 50), "batch": batch, "batches": len(batches[p]),
                            "roundP50Us": rounds[p]}

    # Update streaming, the programs taking turns again.
    rates = {p: [] for p in programs}
    for i in range(setting("BENCH_UPDATE_RUNS", 5) if "update" in phases else 0):
        for p in programs:
            if results["programs"].get(p, {}).get("update"):
                continue  # failed before
            value = bench.update_run(p, i)
            if "error" in value:
                results["programs"].setdefault(p, {})["update"] = {"error": value["error"]}
                world.check(False, f"{p}: update streaming: {value['error']}")
                continue
            if p == "bare":
                world.check_equal(value["sinkBytes"], value["textBytes"], "bare: every base64 character reached the file")
            rates[p].append(value["decodedBytes"] / (value["ms"] / 1000) / 1e6)
    for p in programs:
        if rates[p]:
            results["programs"].setdefault(p, {})["update"] = {"decodedMBps": summary(rates[p])}

    with open(os.environ["BENCH_RESULTS"], "w") as f:
        json.dump(results, f, indent=1)
    world.check(True, "figures written to " + os.environ["BENCH_RESULTS"])
