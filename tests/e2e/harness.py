#!/usr/bin/env python3
"""End-to-end harness: runs the real program in a world made to fit it, without test hooks.

    python3 harness.py --shell BIN --out DIR --domain D --web-host H --second-host S SCENARIO.py

Three stages, each re-running this file:
  outer    checks for root, then enters private mount, network and pid namespaces;
  ns       (pid 1 there) brings lo up, makes a test CA and server certificate, bind-mounts a hosts
           file over /etc/hosts and the system CA bundle plus the test CA over the system bundle,
           gives the world a private /tmp and a private Xvfb keymap folder, then starts the
           session stage under xvfb-run and dbus-run-session; when it ends, the kernel ends every process left in the namespace;
  session  starts openbox and the fixture servers, runs the scenario's run(world), takes a
           screenshot, stops the programs and reports.
A scenario is a python file with a run(world) function; see tests/e2e/README.md.
"""

import argparse
import http.server
import importlib.util
import json
import os
import queue
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import traceback
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
# The session bus starts nothing by activation (see the file).
BUS_CONFIG = os.path.join(SUPPORT, "session-bus.conf")
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
XKB_OUTPUT = "/var/lib/xkb"
SKIP = 77  # CTest's SKIP_RETURN_CODE for this harness


class ScenarioFailure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Fixture web servers


class Request:
    """One request as a route handler sees it."""

    def __init__(self, method, scheme, host, port, target, headers, body):
        self.method = method
        self.scheme = scheme
        self.host = host  # the Host header without the port, lower case
        self.port = port  # the port the server listens on
        self.target = target  # path and query as sent
        parsed = urllib.parse.urlsplit(target)
        self.path = parsed.path
        self.query = urllib.parse.parse_qs(parsed.query)
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return f"{self.method} {self.scheme}://{self.host}:{self.port}{self.target}"


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = headers or {}

    @staticmethod
    def json(value, status=200):
        return Response(status, json.dumps(value), "application/json")


class Web:
    """Routes and records of every fixture server. Routes are matched by method, host (None:
    any), port (None: any) and exact path; the newest route wins. Every server answers
    POST /report (the pages' results) and GET /e2e/<file> (files of tests/e2e/pages)."""

    def __init__(self):
        self._routes = []
        self._lock = threading.Lock()
        self.requests = []  # every Request, in arrival order
        self.reports = queue.Queue()
        self._seen_reports = []
        self.all_reports = []  # every report, in arrival order, for the failure listing

    def route(self, method, path, handler, host=None, port=None):
        """handler: a Response, a str/bytes body, or a function(Request) -> Response."""
        with self._lock:
            self._routes.insert(0, (method.upper(), host, port, path, handler))

    def page(self, path, file_name, host=None, port=None, substitutions=None):
        """Serves tests/e2e/pages/<file_name> at `path`, with {{KEY}} substitutions."""
        self.route("GET", path, self.page_response(file_name, substitutions), host, port)

    @staticmethod
    def page_response(file_name, substitutions=None):
        """tests/e2e/pages/<file_name> with {{KEY}} substitutions, as a Response."""
        with open(os.path.join(PAGES, file_name), encoding="utf-8") as f:
            text = f.read()
        for key, value in (substitutions or {}).items():
            text = text.replace("{{" + key + "}}", value)
        return Response(200, text)

    @staticmethod
    def binary_response(data):
        return Response(200, data, "application/octet-stream")

    @staticmethod
    def empty_response(status=204):
        return Response(status, b"", headers={"Access-Control-Allow-Origin": "*"})

    def calls_page(self, name, calls, frame="", next_address=""):
        """tests/e2e/pages/calls.html filled in: on load it makes `calls` ([{"cmd", "args"}]) in
        order, then loads `frame` (a frame.html address) when given, reports everything as
        `name`, then goes on to `next_address` when given."""
        with open(os.path.join(PAGES, "calls.html"), encoding="utf-8") as f:
            text = f.read()
        for key, value in (("NAME", name), ("CALLS", json.dumps(calls)), ("FRAME", frame), ("NEXT", next_address)):
            text = text.replace("{{" + key + "}}", value)
        return Response(200, text)

    def seen(self, predicate):
        with self._lock:
            return [r for r in self.requests if predicate(r)]

    def handle(self, request):
        with self._lock:
            self.requests.append(request)
            routes = list(self._routes)
        if request.method == "POST" and request.path == "/report":
            try:
                report = request.json()
            except ValueError:
                return Response(400, "bad report")
            report["_from"] = f"{request.scheme}://{request.host}:{request.port}"
            with self._lock:
                self.all_reports.append(report)
            self.reports.put(report)
            return Response(204, b"", headers={"Access-Control-Allow-Origin": "*"})
        if request.method == "GET" and request.path.startswith("/e2e/"):
            name = os.path.basename(request.path)
            path = os.path.join(PAGES, name)
            if os.path.isfile(path):
                kind = "text/javascript" if name.endswith(".js") else "text/html; charset=utf-8"
                with open(path, "rb") as f:
                    return Response(200, f.read(), kind)
        for method, host, port, path, handler in routes:
            if method == request.method and path == request.path and host in (None, request.host) and port in (
                None,
                request.port,
            ):
                if callable(handler):
                    return handler(request)
                return handler if isinstance(handler, Response) else Response(200, handler)
        return Response(404, "not found")


def _make_handler(web, scheme, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _serve(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower()
            request = Request(self.command, scheme, host, port, self.path, dict(self.headers), body)
            try:
                response = web.handle(request)
            except Exception:
                traceback.print_exc()
                response = Response(500, "route failed")
            self.send_response(response.status)
            if response.status != 204:
                self.send_header("Content-Type", response.content_type)
            self.send_header("Content-Length", str(len(response.body)))
            self.send_header("Cache-Control", "no-store")
            for key, value in response.headers.items():
                self.send_header(key, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(response.body)

        do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _serve

        def do_OPTIONS(self):
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE")
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_server(web, port, tls, cert, key):
    server = _Server(("127.0.0.1", port), _make_handler(web, "https" if tls else "http", port))
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_servers(web, cert, key):
    """HTTPS on 127.0.0.1:443 and :8443, plain HTTP on :80; all share `web`."""
    return [start_server(web, port, tls, cert, key) for port, tls in ((443, True), (8443, True), (80, False))]


# ---------------------------------------------------------------------------------------------
# The programs under test


class Program:
    """A started program with its standard streams captured to files."""

    def __init__(self, name, argv, env, work):
        self.name = name
        self.argv = argv
        self.out_path = os.path.join(work, name + ".stdout")
        self.err_path = os.path.join(work, name + ".stderr")
        self._out = open(self.out_path, "wb")
        self._err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure(f"{self.name} did not end within {timeout} s\n" + self.stacks()) from None

    def stacks(self):
        """Where each of the running program's threads stands, for a failure that is a hang."""
        if self.proc.poll() is not None or not shutil.which("gdb"):
            return ""
        try:
            done = subprocess.run(["gdb", "-batch", "-nx", "-p", str(self.proc.pid), "-ex", "thread apply all bt 25"],
                                  capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "(gdb did not answer within 60 s)"
        lines = done.stdout.decode("utf-8", "replace").splitlines()
        return "\n".join(line for line in lines if line.startswith(("Thread ", "#")))

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._out.close()
        self._err.close()

    def stdout(self):
        if not self._out.closed:
            self._out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        if not self._err.closed:
            self._err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def processes_of(executable):
    """(pid, argv) of every live process in this pid namespace running `executable`."""
    found = []
    target = os.path.realpath(executable)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != target:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue  # gone, or a zombie
        found.append((int(entry), argv))
    return found


# ---------------------------------------------------------------------------------------------
# The world a scenario sees


class World:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.shell_path = args.shell
        # The program's e2e test build, which trusts installers signed with `update_key` (a
        # sign-installer private key file); None when the harness was not given them.
        self.update_shell_path = args.update_shell
        self.update_key = args.update_key
        self.sign_installer = args.sign_installer
        self.out_dir = args.out
        self.domain = args.domain
        self.web_host = args.web_host
        self.second_host = args.second_host
        self.sub_host = sub_host(args.domain)
        self.identifier = args.identifier
        self.panel_address = f"https://{args.web_host}/app/tessel?standalone=1&sv=1.0.0.2"
        self.web = Web()
        self.programs = []
        self.failures = []
        self.keyring_env = {}
        self.home = os.path.join(work, "home")
        self.screenshots = []

    # -- environment ----------------------------------------------------------------------

    def base_env(self):
        """A fresh user: HOME and XDG folders in the scenario's work folder, the display and the
        session bus of the session stage, C locale unless a scenario says otherwise."""
        env = {
            k: v
            for k, v in os.environ.items()
            if k in ("PATH", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "TERM")
            # The sanitizer build's settings (suppressions, symbolizer) reach the program too.
            or k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH")
        }
        env.update(
            HOME=self.home,
            XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_RUNTIME_DIR=os.path.join(self.work, "run"),
            LANG="C.UTF-8",
            # No accessibility bus: nothing here reads it, and it would be one more daemon per run.
            NO_AT_BRIDGE="1",
        )
        env.update(self.keyring_env)
        return env

    def start_keyring(self, password="e2e-keyring-password"):
        """Starts a real Secret Service on the session bus, unlocked: gnome-keyring-daemon with the
        password on stdin (which creates the login keyring), and waits until it owns its name and
        its default collection is unlocked (tests/support/start-keyring.sh, 15 s at most). Programs
        started afterwards see it."""
        env = self.base_env()
        # The wait's bound and the slow stand-in's delay (tests/support/slow-keyring), when set.
        env.update({k: v for k, v in os.environ.items() if k in ("TESSEL_KEYRING_WAIT", "TESSEL_SLOW_KEYRING_SECONDS")})
        try:
            done = subprocess.run([os.path.join(SUPPORT, "start-keyring.sh")], input=password.encode(),
                                  env=env, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure("start-keyring.sh did not end within 60 s") from None
        if done.returncode != 0:
            raise ScenarioFailure("no Secret Service: " + done.stderr.decode(errors="replace").strip())
        for line in done.stdout.decode().splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.keyring_env[key] = value

    # -- programs ---------------------------------------------------------------------------

    def start_shell(self, *args, env=None, unset=(), name=None, executable=None):
        """Starts the program (or `executable`, such as update_shell_path) with the given
        arguments (each one argv element)."""
        full_env = self.base_env()
        full_env.update(env or {})
        for key in unset:
            full_env.pop(key, None)
        name = name or f"shell{len(self.programs) + 1}"
        return self.start_program([executable or self.shell_path, *args], env=full_env, name=name)

    def start_program(self, argv, env=None, name=None):
        """Starts any program (argv one element per argument) in the world, with `env` as its
        whole environment (base_env() when None); it is stopped when the scenario ends."""
        name = name or f"program{len(self.programs) + 1}"
        program = Program(name, argv, self.base_env() if env is None else env, self.work)
        self.programs.append(program)
        return program

    def serve(self, port, cert=None, key=None):
        """Starts one more HTTPS fixture server, on 127.0.0.1:`port`, with the same routes and
        records (and the test CA's certificate unless given another); until then nothing listens
        there (connections are refused)."""
        return start_server(self.web, port, True, cert or self.args.cert, key or self.args.key)

    def shell_processes(self, executable=None):
        return processes_of(executable or self.shell_path)

    def wait_for(self, what, predicate, timeout=30, poll=0.1):
        """Waits until predicate() is truthy and answers its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"gave up waiting for {what} after {timeout} s" + self._program_tails())
            time.sleep(poll)

    # -- reports ----------------------------------------------------------------------------

    def wait_report(self, name, timeout=30):
        """The next report named `name` that a page POSTed to /report ({"name":..., "value":...})."""
        deadline = time.monotonic() + timeout
        for report in self.web._seen_reports:
            if report.get("name") == name:
                self.web._seen_reports.remove(report)
                return report
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ScenarioFailure(f"no report {name!r} within {timeout} s" + self._program_tails())
            try:
                report = self.web.reports.get(timeout=min(remaining, 0.5))
            except queue.Empty:
                continue
            if report.get("name") == name:
                return report
            self.web._seen_reports.append(report)

    # -- checks -----------------------------------------------------------------------------

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL " + what, flush=True)
        else:
            print("ok   " + what.split("\n")[0], flush=True)
        return bool(condition)

    def check_equal(self, actual, expected, what):
        return self.check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")

    # -- the windows on the display ---------------------------------------------------------

    def x_window_properties(self, title):
        """`xprop -name TITLE` of the top-level window with that title (WM_NORMAL_HINTS,
        _NET_WM_STATE, ...), or "" while there is none."""
        done = subprocess.run(["xprop", "-name", title], capture_output=True, timeout=10)
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""

    # -- screenshots ------------------------------------------------------------------------

    def screenshot(self, label=None):
        """Saves the whole screen (the main window on it) as <out>/<scenario>[-label].png."""
        if not os.environ.get("DISPLAY"):
            return None
        name = self.args.scenario_name + (f"-{label}" if label else "") + ".png"
        path = os.path.join(self.out_dir, name)
        done = subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30)
        if done.returncode != 0:
            print("screenshot failed: " + done.stderr.decode(errors="replace"), flush=True)
            return None
        self.screenshots.append(path)
        print("screenshot " + path, flush=True)
        return path

    def _program_tails(self):
        parts = []
        for p in self.programs:
            status = "running" if p.running() else f"exit {p.proc.returncode}"
            parts.append(f"\n--- {p.name} ({status}) stderr:\n" + p.stderr()[-3000:])
        return "".join(parts)


# ---------------------------------------------------------------------------------------------
# Stages


def stage_outer(args, argv):
    if os.geteuid() != 0:
        print("e2e: needs root (private namespaces and bind mounts); skipped", flush=True)
        return SKIP
    for tool in ("unshare", "xvfb-run", "dbus-run-session", "openbox", "openssl", "import", "ip"):
        if not shutil.which(tool):
            print(f"FAIL e2e: {tool} is missing (scripts/install-deps.sh installs it)", flush=True)
            return 1
    work = os.path.join(args.out, "e2e-work", args.scenario_name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cmd = [
        "unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--propagation", "private",
        "--", sys.executable, os.path.abspath(__file__), "--stage", "ns", "--work", work, *argv,
    ]
    return subprocess.call(cmd)


def run_quiet(cmd, **kwargs):
    done = subprocess.run(cmd, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise ScenarioFailure(f"{cmd[0]} failed: " + done.stderr.decode(errors="replace"))
    return done


def sub_host(domain):
    """A subdomain of the platform's domain that is neither of its two hosts: the access table
    admits it, the own-page gate must not."""
    return "sub." + domain


def make_certificates(work, hosts):
    """A test CA and a server certificate for every host (and 127.0.0.1), made fresh each run."""
    ca_key, ca_crt = os.path.join(work, "ca.key"), os.path.join(work, "ca.crt")
    key, csr, crt = (os.path.join(work, n) for n in ("server.key", "server.csr", "server.crt"))
    ext = os.path.join(work, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_quiet(
        ["openssl", "req", "-x509", *curve, "-keyout", ca_key, "-out", ca_crt, "-days", "2",
         "-subj", "/CN=Tessel e2e test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"]
    )
    run_quiet(["openssl", "req", *curve, "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0]])
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        f.write("subjectAltName=" + ",".join([f"DNS:{h}" for h in hosts] + ["IP:127.0.0.1"]) + "\n")
    run_quiet(
        ["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-out", crt, "-days", "2", "-extfile", ext]
    )
    return ca_crt, crt, key


def bind(source, target):
    run_quiet(["mount", "--bind", source, target])


def stage_ns(args, argv):
    work = args.work
    run_quiet(["ip", "link", "set", "lo", "up"])
    # getaddrinfo's AI_ADDRCONFIG (which GLib's resolver sets) answers no IPv4 address for any
    # name while the only IPv4 address is a loopback one: give lo one more.
    run_quiet(["ip", "addr", "add", "10.87.0.1/32", "dev", "lo"])
    hosts = [args.web_host, args.second_host, sub_host(args.domain), args.domain]
    ca_crt, crt, key = make_certificates(work, hosts)

    hosts_file = os.path.join(work, "hosts")
    with open(hosts_file, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        f.write("127.0.0.1 " + " ".join(hosts) + "\n")
    bundle = os.path.join(work, "ca-certificates.crt")
    with open(bundle, "wb") as out:
        with open(SYSTEM_BUNDLE, "rb") as f:
            out.write(f.read())
        with open(ca_crt, "rb") as f:
            out.write(b"\n" + f.read())
    bind(hosts_file, "/etc/hosts")
    bind(bundle, SYSTEM_BUNDLE)

    # A private /tmp keeps parallel runs' X displays apart (xvfb-run's lock files and sockets live
    # there). What of ours lives in /tmp (a checkout or build there) stays at its path inside it.
    ours = [args.shell, args.out, HERE, sys.executable, *filter(None, (args.update_shell, args.update_key))]
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    os.chmod(tmp, 0o1777)
    kept = {os.path.realpath(p).split("/")[2] for p in ours if os.path.realpath(p).startswith("/tmp/")}
    for top in sorted(kept):
        source = os.path.join("/tmp", top)
        target = os.path.join(tmp, top)
        if os.path.isdir(source):
            os.makedirs(target)
        else:
            open(target, "w").close()
        bind(source, target)
    # Recursive, so that those binds come along.
    run_quiet(["mount", "--rbind", tmp, "/tmp"])
    # Xvfb compiles its keymap into /var/lib/xkb/server-<display>.xkm; every run here is display
    # :99, so parallel runs would overwrite each other's keymap and kill each other's Xvfb.
    if os.path.isdir(XKB_OUTPUT):
        xkb = os.path.join(work, "xkb")
        os.makedirs(xkb)
        bind(xkb, XKB_OUTPUT)
    os.makedirs(os.path.join(work, "run"), mode=0o700)
    os.makedirs(os.path.join(work, "home"))

    cmd = [
        "xvfb-run", "-a", "-e", os.path.join(work, "xvfb.log"), "-s", "-screen 0 1920x1080x24",
        "dbus-run-session", "--config-file=" + BUS_CONFIG, "--", sys.executable, os.path.abspath(__file__),
        "--stage", "session", "--work", work, "--cert", crt, "--key", key, *argv,
    ]
    proc = subprocess.Popen(cmd)
    # As pid 1, reap every orphan (the programs' detached children) until the session ends.
    while True:
        pid, status = os.wait()
        if pid == proc.pid:
            return os.waitstatus_to_exitcode(status)


def start_window_manager(world):
    """openbox on the session's display, with the scenario's fresh HOME (its settings and
    cache stay apart from other runs); waits until it has claimed the screen (EWMH check
    window). A busy machine (ctest -j14) can take a while; an openbox that ends fails at once,
    with its own and Xvfb's messages."""
    log_path = os.path.join(world.work, "openbox.log")
    deadline = time.monotonic() + 60
    # Under ctest -j14 openbox was seen to end at once, unable to open the display: it gets
    # two more tries before that counts.
    for _ in range(3):
        with open(log_path, "ab") as log:
            openbox = subprocess.Popen(["openbox"], env=world.base_env(), stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=log)
        while time.monotonic() < deadline and openbox.poll() is None:
            done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True)
            if done.returncode == 0 and b"window id" in done.stdout:
                return openbox
            time.sleep(0.1)
        if openbox.poll() is None:
            break
        time.sleep(0.5)
    status = "still starting after 60 s" if openbox.poll() is None else f"exit {openbox.returncode}"
    openbox.kill()
    openbox.wait()
    logs = []
    for name in ("openbox.log", "xvfb.log"):
        try:
            with open(os.path.join(world.work, name), "rb") as f:
                logs.append(f"--- {name}:\n" + f.read().decode("utf-8", "replace")[-3000:])
        except OSError:
            pass
    raise ScenarioFailure(f"openbox did not come up on {os.environ.get('DISPLAY')} ({status})\n" + "\n".join(logs))


def load_scenario(path):
    spec = importlib.util.spec_from_file_location("scenario", path)
    module = importlib.util.module_from_spec(spec)
    sys.path.insert(0, HERE)
    spec.loader.exec_module(module)
    return module


def stage_session(args):
    world = World(args, args.work)
    scenario = load_scenario(args.scenario)
    try:
        openbox = start_window_manager(world)
    except ScenarioFailure as e:
        print("FAIL e2e: " + str(e), flush=True)
        return 1
    start_servers(world.web, args.cert, args.key)
    ok = True
    try:
        scenario.run(world)
    except ScenarioFailure as e:
        print("FAIL " + str(e), flush=True)
        ok = False
    except Exception:
        print("FAIL scenario raised:\n" + traceback.format_exc(), flush=True)
        ok = False
    finally:
        if not world.screenshots:
            world.screenshot()
        for program in world.programs:
            program.stop()
        openbox.terminate()
    if args.verbose or not ok or world.failures:
        print_diagnosis(world)
    if ok and not world.failures:
        print(f"PASS {args.scenario_name}", flush=True)
        return 0
    return 1


def print_diagnosis(world):
    """What a failed run needs to be understood: each program's streams and exit, every page
    report and every request the fixture servers received."""
    for program in world.programs:
        print(f"--- {program.name} {program.argv[1:]} exit {program.proc.returncode}")
        print("stdout:\n" + program.stdout()[-4000:])
        print("stderr:\n" + program.stderr()[-4000:])
    with world.web._lock:
        reports = list(world.web.all_reports)
        requests = list(world.web.requests)
    print(f"--- {len(reports)} page reports")
    for report in reports:
        print(json.dumps(report, ensure_ascii=False)[:3000])
    print(f"--- {len(requests)} requests to the fixture servers")
    for request in requests[-200:]:
        print(repr(request))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", default="outer", choices=("outer", "ns", "session"))
    parser.add_argument("--work")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--shell", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--domain", required=True)
    parser.add_argument("--web-host", required=True)
    parser.add_argument("--second-host", required=True)
    parser.add_argument("--update-shell")
    parser.add_argument("--update-key")
    parser.add_argument("--sign-installer")
    parser.add_argument("--identifier", default="example.pilmo.desktop.tessel")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("scenario")
    args = parser.parse_args()
    args.shell = os.path.abspath(args.shell)
    args.out = os.path.abspath(args.out)
    args.scenario = os.path.abspath(args.scenario)
    args.scenario_name = os.path.splitext(os.path.basename(args.scenario))[0]
    for name in ("update_shell", "update_key", "sign_installer"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    passed_on = [
        "--shell", args.shell, "--out", args.out, "--domain", args.domain, "--web-host", args.web_host,
        "--second-host", args.second_host, "--identifier", args.identifier,
        *(["--verbose"] if args.verbose else []),
        *[part for flag, value in (("--update-shell", args.update_shell), ("--update-key", args.update_key),
                                   ("--sign-installer", args.sign_installer)) if value for part in (flag, value)],
        args.scenario,
    ]
    if args.stage == "outer":
        return stage_outer(args, passed_on)
    if args.stage == "ns":
        try:
            return stage_ns(args, passed_on)
        except ScenarioFailure as e:
            print("FAIL e2e set-up: " + str(e), flush=True)
            return 1
    return stage_session(args)


if __name__ == "__main__":
    sys.exit(main())
