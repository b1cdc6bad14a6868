#!/usr/bin/env python3
"""A local HTTP server whose answers the web client's tests script per request.

Every path answers by its query (GET and POST alike):

  status=N       status code (default 200)
  location=L     a Location header with L (an empty L gives an empty header)
  body=B         the body bytes (percent-escaped in the query; default empty)
  echo=1         the body is the request's own body
  hops=K         while K > 0: answer hopcode (default 302) with a Location to
                 hopto (default: this path) and the same query with hops=K-1
  stall=MS       wait before the status line
  part=N         announce the whole body but send only its first N bytes, then
  then=close     close at once, or
  then=stall     wait longer than the client's read time-out first
  type=T         the Content-Type header (default application/octet-stream)
  endless=1      after the body, filler without end (no Content-Length) until
                 the client goes; with
  trickle=MS     a little of it every MS milliseconds

"/drelmont.php" without a query of its own uses the query armed last.
Control paths, never recorded:

  /_control/reset        forget the recorded requests and the armed query
  /_control/arm?QUERY    arm QUERY for "/drelmont.php"
  /_control/log          the requests since the reset, each as its length in
                         decimal, a line feed and its exact bytes

Usage: scripted_server.py --ports-file FILE [--tls-cert PEM --tls-key PEM]
The ports file gets "HTTP_PORT TLS_PORT CLOSED_PORT" (TLS_PORT 0 without TLS);
CLOSED_PORT is a port that was free a moment ago and that nobody listens on.
"""

import argparse
import os
import re
import socketserver
import ssl
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from loopback_server import Server, announce_and_wait, serve  # noqa: E402

MID_BODY_STALL_SECONDS = 4.5
REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           304: "Not Modified", 307: "Temporary Redirect", 308: "Permanent Redirect",
           404: "Not Found", 500: "Internal Server Error"}


class Script:
    """The recorded requests and the armed query, shared by all connections."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.armed = ""

    def record(self, raw):
        with self.lock:
            self.requests.append(raw)

    def reset(self):
        with self.lock:
            self.requests = []
            self.armed = ""

    def log(self):
        with self.lock:
            return b"".join(b"%d\n%s" % (len(raw), raw) for raw in self.requests)


SCRIPT = Script()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            self.serve_one()
        except (ConnectionError, ssl.SSLError, OSError):
            pass  # the client went away: that is what several scripts provoke

    def serve_one(self):
        request_line = self.rfile.readline()
        if not request_line:
            return
        head = [request_line]
        length = 0
        while True:
            line = self.rfile.readline()
            head.append(line)
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        body = self.rfile.read(length) if length else b""
        target = request_line.split(b" ")[1].decode("latin-1")
        url = urlsplit(target)
        if url.path.startswith("/_control/"):
            self.control(url.path, url.query)
            return
        SCRIPT.record(b"".join(head) + body)
        query = url.query
        if url.path == "/drelmont.php" and not query:
            with SCRIPT.lock:
                query = SCRIPT.armed
        self.answer(url.path, query, body)

    def control(self, path, query):
        if path == "/_control/reset":
            SCRIPT.reset()
            self.send(200, b"ok")
        elif path == "/_control/arm":
            with SCRIPT.lock:
                SCRIPT.armed = query
            self.send(200, b"ok")
        elif path == "/_control/log":
            self.send(200, SCRIPT.log())
        else:
            self.send(404, b"no such control")

    def answer(self, path, query, request_body):
        params = {k: v[0].encode("latin-1")
                  for k, v in parse_qs(query, keep_blank_values=True, encoding="latin-1").items()}
        hops = int(params.get("hops", b"0"))
        if hops > 0:
            target = params["hopto"].decode("latin-1") if "hopto" in params else path
            rest = re.sub(r"(^|&)hops=\d+", lambda m: "%shops=%d" % (m.group(1), hops - 1), query)
            self.send(int(params.get("hopcode", b"302")), b"", location=f"{target}?{rest}")
            return
        time.sleep(int(params.get("stall", b"0")) / 1000)
        body = request_body if params.get("echo") == b"1" else params.get("body", b"")
        location = params["location"].decode("latin-1") if "location" in params else None
        status = int(params.get("status", b"200"))
        self.content_type = params.get("type", b"application/octet-stream").decode("latin-1")
        if "endless" in params:
            self.send_endless(status, body, int(params.get("trickle", b"0")))
        elif "part" in params:
            self.send_part(status, body, location, int(params["part"]), params.get("then"))
        else:
            self.send(status, body, location)

    def head(self, status, body, location, length=True):
        lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Scripted')}",
                 f"Content-Type: {getattr(self, 'content_type', 'application/octet-stream')}",
                 "Connection: close"]
        if location is not None:
            lines.append(f"Location: {location}")
        if status != 304 and length:
            lines.append(f"Content-Length: {len(body)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def send(self, status, body, location=None):
        self.wfile.write(self.head(status, body, location) + body)
        self.wfile.flush()

    def send_endless(self, status, body, trickle_ms):
        self.wfile.write(self.head(status, body, None, length=False) + body)
        filler = b"<p>filler</p>\n" * (8 if trickle_ms else 1024)
        while True:  # until the client goes away
            self.wfile.write(filler)
            self.wfile.flush()
            time.sleep(trickle_ms / 1000)

    def send_part(self, status, body, location, part, then):
        self.wfile.write(self.head(status, body, location) + body[:part])
        self.wfile.flush()
        if then == b"stall":
            time.sleep(MID_BODY_STALL_SECONDS)


class TlsServer(Server):
    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        # The handshake happens on the connection's own thread, at its first read.
        tls = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return tls, address


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    http_port = serve(Server(("127.0.0.1", 0), Handler))
    tls_port = 0
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        tls_port = serve(TlsServer(("127.0.0.1", 0), Handler, context))
    announce_and_wait(args.ports_file, http_port, tls_port)


if __name__ == "__main__":
    main()
