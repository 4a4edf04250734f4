"""The offline page's Retry button and its return: while the panel's server only accepts and
drops connections, the Retry button tries again at once and the failed retry brings a fresh
offline page (never the engine's own); once the server answers, the button loads the panel."""

import os
import socket
import threading
import time

import screen

PORT = 9446


class Dropper:
    """Accepts every connection on the port and closes it at once; counts them."""

    def __init__(self, port):
        self.count = 0
        self._stop = threading.Event()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.sock.settimeout(0.1)
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            self.count += 1
            conn.close()
        self.sock.close()

    def close(self):
        """Stops listening; the port is free when this returns."""
        self._stop.set()
        self._thread.join()


def offline_text(world, scratch):
    world.wait_for("the offline page's background", lambda: screen.screen_pixel(40, 1000, scratch) == "0B1220",
                   timeout=30, poll=0.3)
    return screen.wait_page_text(world, "Tessel", "error ")


def run(world):
    if not screen.have_tools(world):
        return
    web = world.web_host
    scratch = os.path.join(world.work, "scratch.png")
    dropper = Dropper(PORT)
    world.web.route("GET", "/app/tessel", world.web.calls_page("panel", []), host=web, port=PORT)
    world.start_shell(f"https://{web}:{PORT}/app/tessel?standalone=1&sv=1.0.0.2")

    first = offline_text(world, scratch)
    world.check("Retry" in first, "the offline page is shown for a dropped connection")
    tries = dropper.count
    pressed = time.monotonic()
    # The button is the page's only control: Tab reaches it, Return presses it.
    screen.press("Tessel", "Tab", "Return")
    world.wait_for("the retry of the button", lambda: dropper.count > tries, timeout=5)
    world.check(time.monotonic() - pressed < 5, "the button retried at once, not on the 10 s timer")
    time.sleep(1)  # time for whatever page the failure brings
    again = offline_text(world, scratch)
    world.check("Retry" in again and "error " in again,
                "after the failed retry the window shows the offline page, not the engine's error page")
    world.screenshot("again")
    lines = [line.strip() for line in again.splitlines() if line.strip()]
    world.check_equal(lines[-1] if lines else "", "کدِ خطا · error 9",
                      "a connection dropped in the TLS handshake shows status 9 (aborted)")

    dropper.close()
    world.serve(PORT)
    pressed = time.monotonic()
    screen.press("Tessel", "Tab", "Return")
    world.wait_report("panel", timeout=8)
    world.check(time.monotonic() - pressed < 5, "with the server up, the button brings the panel at once")
