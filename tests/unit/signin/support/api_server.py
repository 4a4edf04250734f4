#!/usr/bin/env python3
"""A scripted HTTPS stand-in for the platform's authentication API, on 127.0.0.1.

    api_server.py CERT KEY SCRIPT LOG SENT_LOG

SCRIPT is a JSON object from request path to reply: {"status": 200, "body": "...",
"headers": {...}, "head_delay": seconds before anything is sent, "content_length": a
Content-Length to announce instead of the body's (a larger one cuts the body off),
"trickle": [bytes, seconds] to send the body in pieces with a pause before each,
"pad": bytes of blanks to send after the body (made as they are sent, so a gigabyte costs
nothing), "endless": true to send blanks after the body until the client goes away,
"chunked": true to send the body chunked instead of with a Content-Length}.
Once a reply's body is sent or the client went away, one JSON line {"path", "sent": body bytes
written, "complete": whether all of it was} is appended to SENT_LOG.
A path not in the script gets 404. Every request is appended to LOG as one JSON line
{"method", "path", "headers": [[name, value], ...], "body", "in_flight"} before it is answered;
"in_flight" counts the requests received and not yet answered, this one included, so a value
above 1 shows two clients talking to the server at once.
The chosen port is printed on stdout as one line once the server listens.
"""

import http.server
import json
import socketserver
import ssl
import sys
import threading
import time

cert, key, script_path, log_path, sent_log_path = sys.argv[1:6]
with open(script_path, encoding="utf-8") as f:
    script = json.load(f)
log_lock = threading.Lock()
in_flight = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        global in_flight
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "surrogateescape"),
        }
        with log_lock, open(log_path, "a", encoding="utf-8", errors="surrogateescape") as log:
            in_flight += 1
            record["in_flight"] = in_flight
            log.write(json.dumps(record) + "\n")
        reply = script.get(self.path, {"status": 404, "body": "not found"})
        time.sleep(reply.get("head_delay", 0))
        # Before the first byte of the answer: a client waits for it, so its next request (or
        # the next lock holder's) cannot have arrived yet.
        with log_lock:
            in_flight -= 1
        payload = reply.get("body", "").encode("utf-8")
        pad = reply.get("pad", 0)
        endless = reply.get("endless", False)
        chunked = reply.get("chunked", False)
        head = [f"HTTP/1.1 {reply.get('status', 200)} Scripted"]
        headers = {"Content-Type": "application/json"}
        if chunked:
            headers["Transfer-Encoding"] = "chunked"
        else:
            headers["Content-Length"] = str(reply.get("content_length", len(payload) + pad))
        headers.update(reply.get("headers", {}))
        head += [f"{k}: {v}" for k, v in headers.items()]
        head += ["Connection: close", "", ""]
        self.close_connection = True
        sent = 0
        complete = False

        def send(data):
            nonlocal sent
            if chunked:
                self.wfile.write(f"{len(data):x}\r\n".encode("ascii") + data + b"\r\n")
            else:
                self.wfile.write(data)
            self.wfile.flush()
            sent += len(data)

        try:
            self.wfile.write("\r\n".join(head).encode("latin-1"))
            self.wfile.flush()
            step, pause = reply.get("trickle", [len(payload) or 1, 0])
            for start in range(0, len(payload), step):
                time.sleep(pause)
                send(payload[start : start + step])
            blanks = b" " * 65536
            left = pad
            while endless or left > 0:
                piece = blanks if endless or left >= len(blanks) else blanks[:left]
                send(piece)
                left -= len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            complete = True
        except OSError:
            pass  # the client gave up
        with log_lock, open(sent_log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "sent": sent, "complete": complete}) + "\n")

    do_GET = do_PUT = do_DELETE = do_POST


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
