#!/usr/bin/env python3
"""A local HTTP server whose answers the updater's tests set per path.

  GET /_control/put?path=P&body=B[&status=N][&location=L][&part=K][&hold=1]
                    [&endless=1][&pace=MS][&sign=KEY[&role=R]][&keep=1]
        from now on P answers status N (default 200) with body B (percent-escaped),
        a Location header L when given; with part=K it announces the whole body
        but sends only its first K bytes and closes, or with hold=1 keeps the
        connection open without sending more; endless=1 announces no length and
        sends B again and again until the client goes; pace=MS sends 4 KiB pieces
        MS milliseconds apart; sign=KEY also makes P.sig answer with the raw
        signature (r then s) of B by the key named KEY, over SHA-256(role tag || B) with the
        tag of role=list (default), release or none; keep=1 answers without
        "Connection: close" and keeps the connection for the client's next request
  GET /_control/reset     forget every answer set and every recorded request
  GET /_control/log       the recorded requests' heads, separated by an empty line
  GET /_control/kept      how many connections answered with keep=1 the clients have not
                          closed: still open, or carrying a further request
  GET /files/NAME         the file NAME of the --files folder
  anything else           404

Usage: update_server.py --ports-file FILE --files DIR [--key NAME=PEM]...
The ports file gets "HTTP_PORT CLOSED_PORT"; nobody listens on CLOSED_PORT.
"""

import argparse
import os
import socketserver
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from loopback_server import Server, announce_and_wait, serve  # noqa: E402


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.answers = {}
        self.heads = []
        self.kept = 0  # connections answered with keep=1 that the clients have not closed


STATE = State()
FILES = None
KEYS = {}
HOLD_SECONDS = 120


# The role tags that the signed bytes begin with; "none" signs the bare bytes.
TAGS = {"list": b"talvoren-list-v1\n", "release": b"talvoren-release-v1\n", "none": b""}


def raw_signature(key_name, body, role="list"):
    r, s = decode_dss_signature(KEYS[key_name].sign(TAGS[role] + body, ec.ECDSA(hashes.SHA256())))
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        self.kept = self.reused = False
        try:
            while self.serve_one():
                pass
        except (ConnectionError, OSError):
            pass
        finally:
            if self.kept and not self.reused:
                with STATE.lock:
                    STATE.kept -= 1

    # Serves one request; true when the connection is kept for the next.
    def serve_one(self):
        head = [self.rfile.readline()]
        if not head[0]:
            return False
        self.reused = self.kept
        while head[-1] not in (b"\r\n", b"\n", b""):
            head.append(self.rfile.readline())
        target = head[0].split(b" ")[1].decode("latin-1")
        url = urlsplit(target)
        if url.path.startswith("/_control/"):
            self.control(url.path, url.query)
            return False
        with STATE.lock:
            STATE.heads.append(b"".join(head))
            answer = STATE.answers.get(url.path)
        if answer is None and url.path.startswith("/files/"):
            answer = self.file_answer(url.path[len("/files/"):])
        if answer is None:
            answer = {"status": 404, "body": b"not found"}
        self.send(**answer)
        if answer.get("keep") and not self.kept:
            self.kept = True
            with STATE.lock:
                STATE.kept += 1
        return answer.get("keep", False)

    def file_answer(self, name):
        path = os.path.join(FILES, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return {"status": 200, "body": f.read()}

    def control(self, path, query):
        params = {k: v[0].encode("latin-1")
                  for k, v in parse_qs(query, keep_blank_values=True, encoding="latin-1").items()}
        if path == "/_control/put":
            answer = {"status": int(params.get("status", b"200")), "body": params.get("body", b"")}
            if "location" in params:
                answer["location"] = params["location"].decode("latin-1")
            for number in ("part", "pace"):
                if number in params:
                    answer[number] = int(params[number])
            for flag in ("hold", "endless", "keep"):
                if params.get(flag) == b"1":
                    answer[flag] = True
            path = params["path"].decode("latin-1")
            with STATE.lock:
                STATE.answers[path] = answer
                if "sign" in params:
                    signature = raw_signature(params["sign"].decode("latin-1"), answer["body"],
                                              params.get("role", b"list").decode("latin-1"))
                    STATE.answers[path + ".sig"] = {"status": 200, "body": signature}
            self.send(200, b"ok")
        elif path == "/_control/reset":
            with STATE.lock:
                STATE.answers = {}
                STATE.heads = []
            self.send(200, b"ok")
        elif path == "/_control/log":
            with STATE.lock:
                self.send(200, b"\r\n".join(STATE.heads))
        elif path == "/_control/kept":
            with STATE.lock:
                self.send(200, b"%d" % STATE.kept)
        else:
            self.send(404, b"no such control")

    def send(self, status, body, location=None, part=None, hold=False, endless=False, pace=None,
             keep=False):
        lines = [f"HTTP/1.1 {status} Scripted", "Content-Type: text/html"]
        if not keep:
            lines.append("Connection: close")
        if not endless:
            lines.append(f"Content-Length: {len(body)}")
        if location is not None:
            lines.append(f"Location: {location}")
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        if endless:
            while True:
                self.wfile.write(body or b"x")
                self.wfile.flush()
        sent = body if part is None else body[:part]
        piece = 4096 if pace else max(len(sent), 1)
        for at in range(0, len(sent), piece):
            self.wfile.write(sent[at:at + piece])
            self.wfile.flush()
            if pace:
                time.sleep(pace / 1000)
        self.wfile.flush()
        if hold:
            # Holds the connection until the client goes or the time is up.
            self.connection.settimeout(HOLD_SECONDS)
            try:
                self.connection.recv(1)
            except OSError:
                pass


def main():
    global FILES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--key", action="append", default=[],
                        help="NAME=PEM: a private P-256 key that sign=NAME uses")
    args = parser.parse_args()
    FILES = args.files
    for pair in args.key:
        name, pem = pair.split("=", 1)
        with open(pem, "rb") as f:
            KEYS[name] = serialization.load_pem_private_key(f.read(), password=None)
    announce_and_wait(args.ports_file, serve(Server(("127.0.0.1", 0), Handler)))


if __name__ == "__main__":
    main()
