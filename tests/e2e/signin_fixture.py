"""Shared sign-in fixtures for the e2e scenarios: the real Secret Service's shared entry (read and
seeded with secret-tool), the shared folder with its lock and marker, and a fake authentication
API on the web host that issues fresh tokens and tickets and records what it was asked."""

import json
import os
import subprocess
import threading
import time

from harness import Response, ScenarioFailure

USER_ID = "user-42"


def vault_service(world):
    """The vault's service name: the platform domain's labels reversed, then ".desktop.signin"."""
    return ".".join(reversed(world.domain.split("."))) + ".desktop.signin"


def _secret_tool(world, *args, secret=None):
    # The Secret Service was there when the scenario started (world.start_keyring); a call that
    # does not answer soon says so in one line.
    try:
        return subprocess.run(["secret-tool", *args], input=(secret or "").encode(), env=world.base_env(),
                              capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        raise ScenarioFailure(f"secret-tool {args[0]} got no answer from the Secret Service within 20 s") from None


def seed_record(world, refresh_token, user_id=USER_ID, updated_at=1):
    service = vault_service(world)
    text = json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token, "updated_at": updated_at},
                      separators=(",", ":"))
    done = _secret_tool(world, "store", "--label=shared." + service, "xdg:schema", service, "service", service,
                        "user", "shared", secret=text)
    if done.returncode != 0:
        raise ScenarioFailure("secret-tool store failed: " + done.stderr.decode(errors="replace").strip())


def read_record(world):
    """The shared entry's record as a dict, or None when there is no entry."""
    done = _secret_tool(world, "lookup", "service", vault_service(world), "user", "shared")
    if done.returncode != 0 and done.stderr.strip():
        raise ScenarioFailure("secret-tool lookup failed: " + done.stderr.decode(errors="replace").strip())
    if done.returncode != 0 or not done.stdout:
        return None  # no entry
    return json.loads(done.stdout.decode())


def fnv_home(home):
    h = 0x84222325
    for b in home.encode():
        h = ((h ^ b) * 0x1B3) & 0xFFFFFFFF
    return f"{h:08x}"


def shared_dir(world):
    return os.path.join(world.work, "run", "pilmo-signin-" + fnv_home(world.home))


def marker(world):
    """The signed-out marker's value, or None when the file is missing."""
    try:
        with open(os.path.join(shared_dir(world), "signed-out-at")) as f:
            return int(f.read().strip())
    except OSError:
        return None


class HeldLock:
    """Holds the device lock the way another app would: the file exists with a fresh time."""

    def __init__(self, world):
        self.path = os.path.join(shared_dir(world), "device.lock")

    def __enter__(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "x") as f:
            f.write("1\n")
        return self

    def __exit__(self, *exc):
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass


class FakeAuth:
    """The platform's authentication API on the web host. Every issued token is new; a status set
    on an operation ("refresh", "ticket", "session") answers every later call of it."""

    def __init__(self, world):
        self.world = world
        self.calls = []  # (path, body, headers) in arrival order
        self.status = {"refresh": 200, "ticket": 200, "session": 200}
        self.access_tokens = set()
        self.tickets = set()
        self.refresh_tokens = {}  # issued refresh token -> user id
        self.last_refresh = None  # the newest refresh token handed out
        self._n = 0
        self._lock = threading.Lock()
        host = world.web_host
        world.web.route("POST", "/api/auth/refresh", self._refresh, host=host, port=443)
        world.web.route("POST", "/api/sso/ticket", self._ticket, host=host, port=443)
        world.web.route("POST", "/api/sso/client-session", self._session, host=host, port=443)
        world.web.route("POST", "/api/auth/logout", self._logout, host=host, port=443)

    def _next(self, kind):
        with self._lock:
            self._n += 1
            return f"{kind}-{self._n:04d}-0123456789abcdef"

    def issue_access(self):
        token = self._next("access")
        self.access_tokens.add(token)
        return token

    def _record(self, request):
        self.calls.append((request.path, request.json() if request.body else None, request.headers))

    def _refresh(self, request):
        self._record(request)
        if self.status["refresh"] != 200:
            return Response.json({"error": "refused"}, self.status["refresh"])
        self.last_refresh = self._next("refresh")
        return Response.json({"token": self.issue_access(), "refreshToken": self.last_refresh})

    def _ticket(self, request):
        self._record(request)
        bearer = request.headers.get("Authorization", "")
        if self.status["ticket"] != 200 or not bearer.startswith("Bearer ") or bearer[7:] not in self.access_tokens:
            return Response.json({"error": "refused"}, 401 if self.status["ticket"] == 200 else self.status["ticket"])
        ticket = self._next("ticket")
        self.tickets.add(ticket)
        return Response.json({"ticket": ticket})

    def issue_ticket(self):
        ticket = self._next("ticket")
        self.tickets.add(ticket)
        return ticket

    def _session(self, request):
        self._record(request)
        ticket = request.json().get("ticket")
        if self.status["session"] != 200 or ticket not in self.tickets:
            return Response.json({"error": "refused"}, 401 if self.status["session"] == 200 else self.status["session"])
        self.tickets.discard(ticket)  # one-time
        self.last_refresh = self._next("refresh")
        return Response.json({"user": {"id": USER_ID}, "token": self.issue_access(), "refreshToken": self.last_refresh})

    def _logout(self, request):
        self._record(request)
        return Response.json({})

    def paths(self):
        return [c[0] for c in self.calls]

    def bodies(self, path):
        return [c[1] for c in self.calls if c[0] == path]


def log_lines(program):
    return [line[len("[pilmo-signin] "):] for line in program.stderr().splitlines() if line.startswith("[pilmo-signin] ")]


def wait_log(world, program, line, timeout=20):
    return world.wait_for(f"{program.name} to log {line!r}", lambda: line in log_lines(program), timeout)


def signin_page(world, name, calls=(), wait="", cookie="", next_address=""):
    """tests/e2e/pages/signin.html filled in: on load it reports `name` with its address, its
    cookies and __PL_PANEL_URL, sets `cookie` when given, waits for GET `wait` when given, then
    makes `calls`, reports them as `name`-calls and goes on to `next_address` when given."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "signin.html"), encoding="utf-8") as f:
        text = f.read()
    for key, value in (("NAME", name), ("CALLS", json.dumps(list(calls))), ("WAIT", wait), ("COOKIE", cookie), ("NEXT", next_address)):
        text = text.replace("{{" + key + "}}", value)
    return Response(200, text)


def gate(event):
    """A route handler that answers only once `event` is set (the page waits on it)."""

    def handler(request):
        event.wait(60)
        return Response(200, "go", "text/plain")

    return handler


def results_of(report):
    return [{k: v for k, v in r.items() if k != "cmd"} for r in report["value"]["results"]]
