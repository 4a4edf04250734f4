"""Serves the e2e pages on two loopback ports (two origins), and /redirect?to=<address> as a 302;
prints both ports, then serves until killed."""
import functools
import http.server
import sys
import threading
import urllib.parse


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        # /redirect?to=<address>: a 302 to any address, the app's own scheme included.
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.parse_qs(parsed.query).get("to", ["/blank.html"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()


def main():
    root = sys.argv[1]
    handler = functools.partial(Quiet, directory=root)
    servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) for _ in range(2)]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(" ".join(str(s.server_address[1]) for s in servers), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
