#!/usr/bin/env python3
"""Runs every benchmark and prints one table. bench/run.sh builds first and calls this.

    python3 bench/run.py --build BUILD_DIR [--runs N] [--warmups N] [--only micro|sandbox]

The micro benchmarks are Google Benchmark programs; the shell-against-bare figures come from
bench/sandbox/webview_bench.py run as a scenario of the e2e harness (namespaces, fixture HTTPS
server, Xvfb), which needs root."""

import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HARNESS = os.path.join(ROOT, "tests", "e2e", "harness.py")
SCENARIO = os.path.join(ROOT, "bench", "sandbox", "webview_bench.py")


def cache_value(build, key):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{key} is not in {build}/CMakeCache.txt")


def google_benchmark(program, out_dir):
    """{benchmark name: entry} from a Google Benchmark program's JSON output."""
    out = os.path.join(out_dir, os.path.basename(program) + ".json")
    done = subprocess.run([program, "--benchmark_format=json", f"--benchmark_out={out}", "--benchmark_out_format=json"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit(f"{program} failed:\n{done.stderr.decode(errors='replace')}")
    with open(out) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}


def ns(entry):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
    return entry["real_time"] * scale


def machine():
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    return f"{os.cpu_count()} CPUs, {cpu}, {mem_kib / 1048576:.1f} GiB memory, Linux {platform.release()}"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, shell, bare="", ratio="", goal=""):
        self.rows.append((measure, shell, bare, ratio, goal))

    def print(self):
        head = ("measure", "shell", "bare", "ratio", "goal")
        widths = [max(len(r[i]) for r in [head, *self.rows]) for i in range(5)]
        line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def verdict(ratio, limit, at_most=True):
    ok = ratio <= limit if at_most else ratio >= limit
    return f"{'≤' if at_most else '≥'} {limit:.2f}× {'met' if ok else 'MISSED'}"


def sandbox_rows(table, results):
    shell, bare = results["programs"].get("shell", {}), results["programs"].get("bare", {})
    if "startMs" in shell and "startMs" in bare:
        start_rows(table, shell, bare)
    if "ipc" in shell or "ipc" in bare:
        ipc_rows(table, shell, bare)
    if "update" in shell or "update" in bare:
        update_rows(table, shell, bare)


def start_rows(table, shell, bare):
    s, b = shell["startMs"], bare["startMs"]
    for key in ("min", "median", "max"):
        ratio = s[key] / b[key]
        table.add(f"cold start {key} (ms, n={s['n']})", f"{s[key]:.1f}", f"{b[key]:.1f}", f"{ratio:.3f}",
                  verdict(ratio, 1.10) if key == "median" else "")
    for key, label in (("rssKiB", "RSS"), ("pssKiB", "PSS"), ("ussKiB", "USS")):
        sv, bv = shell[key]["median"] / 1024, bare[key]["median"] / 1024
        table.add(f"memory {label}, settled (MiB, median)", f"{sv:.1f}", f"{bv:.1f}", f"{sv / bv:.3f}", verdict(sv / bv, 1.05))
    for i, (sp, bp) in enumerate(zip(shell["processes"], bare["processes"])):
        table.add(f"  process {i}: RSS/PSS/USS (MiB)" if i else "  main process: RSS/PSS/USS (MiB)",
                  f"{sp['name']} {sp['rss'] / 1024:.0f}/{sp['pss'] / 1024:.0f}/{sp['uss'] / 1024:.0f}",
                  f"{bp['name']} {bp['rss'] / 1024:.0f}/{bp['pss'] / 1024:.0f}/{bp['uss'] / 1024:.0f}")


def ipc_rows(table, shell, bare):
    si, bi = shell.get("ipc", {}), bare.get("ipc", {})
    if "p50Us" not in si or "p50Us" not in bi:
        table.add("IPC round trip", si.get("error", "no figure"), bi.get("error", "no figure"))
    else:
        table.add(f"IPC round trip p50 (µs, n={si['calls']})", f"{si['p50Us']:.0f}", f"{bi['p50Us']:.0f}",
                  f"{si['p50Us'] / bi['p50Us']:.2f}", verdict(si["p50Us"] / bi["p50Us"], 1.3))
        if "batchP50Us" in si and "batchP50Us" in bi:
            # Not quantized by the page clock's step; the goal stays judged on the p50 above.
            table.add(f"IPC per call, median of {si['batches']} batches of {si['batch']} (µs)", f"{si['batchP50Us']:.1f}",
                      f"{bi['batchP50Us']:.1f}", f"{si['batchP50Us'] / bi['batchP50Us']:.2f}")
        if "roundP50Us" in si and "roundP50Us" in bi:
            each = lambda r: "/".join(f"{x:.0f}" for x in r)
            table.add("IPC round trip p50 of each round (µs)", each(si["roundP50Us"]), each(bi["roundP50Us"]))
        table.add("IPC round trip p99 (µs)", f"{si['p99Us']:.0f}", f"{bi['p99Us']:.0f}", f"{si['p99Us'] / bi['p99Us']:.2f}")
        table.add("page clock step (µs)", f"{si['clockStepUs']:.0f}", f"{bi['clockStepUs']:.0f}")


def update_rows(table, shell, bare):
    su, bu = shell.get("update", {}), bare.get("update", {})
    if "decodedMBps" not in su or "decodedMBps" not in bu:
        figure = lambda u: u.get("error") or f"{u['decodedMBps']['median']:.1f}" if u else "no figure"
        table.add("update streaming 64 MiB (decoded MB/s)", figure(su), figure(bu))
    else:
        sv, bv = su["decodedMBps"]["median"], bu["decodedMBps"]["median"]
        table.add(f"update streaming 64 MiB (decoded MB/s, median of {su['decodedMBps']['n']})",
                  f"{sv:.1f}", f"{bv:.1f}", f"{sv / bv:.2f}", verdict(sv / bv, 0.9, at_most=False))


def micro_rows(table, build, out_dir):
    access = google_benchmark(os.path.join(build, "bench", "access", "bench_access_decision"), out_dir)
    for name, label in (("BM_PanelAppCommand", "panel, app command"), ("BM_PanelCoreCommand", "panel, core command"),
                        ("BM_RefusedUnknownKey", "refused, unknown key")):
        table.add(f"access decision, {label} (ns)", f"{ns(access[name]):.0f}")
    b64 = google_benchmark(os.path.join(build, "bench", "base64", "bench_base64"), out_dir)
    for name, entry in b64.items():
        size = int(name.split("/")[1])
        table.add(f"base64 decode, {size >> 10} KiB chunk (decoded MB/s)", f"{entry['bytes_per_second'] / 1e6:.0f}")
    lock = google_benchmark(os.path.join(build, "bench", "lock", "bench_device_lock"), out_dir)
    table.add("device lock, uncontended acquire+release (µs)", f"{ns(lock['BM_UncontendedAcquireRelease']) / 1e3:.1f}")
    contended = next(v for k, v in lock.items() if k.startswith("BM_Contended/8"))
    table.add("device lock, 8 processes contending (acquisitions/s)", f"{contended['acquisitions_per_second']:.0f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmups", type=int, default=2)
    parser.add_argument("--only", choices=("micro", "sandbox"))
    parser.add_argument("--phases", default="start,ipc,update", help="sandbox phases, of start,ipc,update")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    out_dir = os.path.join(build, "bench", "figures")
    os.makedirs(out_dir, exist_ok=True)

    table = Table()
    if args.only != "micro":
        results_path = os.path.join(out_dir, "sandbox.json")
        if os.path.exists(results_path):
            os.remove(results_path)
        env = dict(os.environ, BENCH_BARE=os.path.join(build, "bench", "bare", "bare-webview"),
                   BENCH_RESULTS=results_path, BENCH_RUNS=str(args.runs), BENCH_WARMUPS=str(args.warmups),
                   BENCH_PHASES=args.phases)
        cmd = [sys.executable, HARNESS, "--shell", os.path.join(build, "src", "shell", "pilmo-tessel"),
               "--out", out_dir, "--domain", cache_value(build, "PILMO_DOMAIN"),
               "--web-host", cache_value(build, "PILMO_WEB_HOST"),
               "--second-host", cache_value(build, "PILMO_SECOND_HOST"),
               "--identifier", cache_value(build, "PILMO_IDENTIFIER"), SCENARIO]
        print("sandbox: shell against the bare program (a few minutes) ...", file=sys.stderr, flush=True)
        done = subprocess.run(cmd, env=env, capture_output=not args.verbose, text=True)
        if not os.path.exists(results_path):
            print(((done.stdout or "") + (done.stderr or ""))[-6000:], file=sys.stderr)
            print("the sandbox run gave no figures (it needs root)", file=sys.stderr)
            table.add("shell against bare", "no figures", "no figures")
        else:
            if done.returncode != 0:
                print((done.stdout or "")[-6000:], file=sys.stderr)
            with open(results_path) as f:
                sandbox_rows(table, json.load(f))
    if args.only != "sandbox":
        print("micro benchmarks ...", file=sys.stderr, flush=True)
        micro_rows(table, build, out_dir)
    print(f"Machine: {machine()}")
    table.print()


if __name__ == "__main__":
    main()
