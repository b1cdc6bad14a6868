#!/usr/bin/env python3
"""Slow and endless clients against a service on the loopback address, while one client rewrites.

slow_attack.py PORT --seconds S --head-limit H [--body-limit B] [--pid PID]
For S seconds: 64 connections trickle a header line every 3 s, 16 send an endless body (half
as a fast chunked stream, half one byte a second under an allowed Content-Length), each opening
a new connection once cut; one client makes rewrites one after the other. Checks that every
rewrite was answered 200, that no slow-header connection lasted beyond H seconds (plus slack)
and, with --body-limit, no slow body beyond B (nginx only bounds the pause between two reads). With --pid, reports the process's resident memory before and at
its highest. Prints one line of figures; exits 1 on a failed check.
"""
import argparse
import http.client
import socket
import sys
import threading
import time

SLOW_HEADS = 64
ENDLESS_BODIES = 16
SLACK = 2.0  # seconds a cut may come late: the server's timer, the client's pause
POST_HEAD = (b"POST /drelmont.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
             b"Content-Type: application/x-www-form-urlencoded\r\n")
REWRITE = ("text=" + "".join("%%%02X" % b for b in ("標題\n" + "這個軟體會把網頁上的文字轉換成簡體中文。" * 20)
                                                    .encode("utf-8"))).encode("ascii")


def resident_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.cuts = {"head": [], "fast body": [], "slow body": []}
        self.replies = {}
        self.rewrites = []
        self.failures = []

    def cut(self, kind, seconds, reply):
        status = reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/1.") else "closed"
        with self.lock:
            self.cuts[kind].append(seconds)
            self.replies[(kind, status)] = self.replies.get((kind, status), 0) + 1


def attacker(port, kind, stop, tally):
    """Keeps one hostile connection open until `stop`, a new one each time the server cuts it."""
    while not stop.is_set():
        started = time.monotonic()
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.1)
            continue
        reply = b""
        try:
            if kind == "head":
                sock.sendall(POST_HEAD)
                piece, pause = b"X-Slow: 1\r\n", 3.0
            elif kind == "fast body":
                sock.sendall(POST_HEAD + b"Transfer-Encoding: chunked\r\n\r\n")
                piece, pause = b"1000\r\n" + b"a" * 4096 + b"\r\n", 0.0
            else:
                sock.sendall(POST_HEAD + b"Content-Length: 1000\r\n\r\ntext=")
                piece, pause = b"a", 1.0
            sock.settimeout(pause if pause > 0 else 0.001)
            while not stop.is_set():
                try:
                    reply = sock.recv(256)
                    break  # a reply, or the end of the connection
                except socket.timeout:
                    sock.sendall(piece)
        except OSError:
            pass
        finally:
            sock.close()
        if not stop.is_set():
            tally.cut(kind, time.monotonic() - started, reply)


def rewriter(port, stop, tally):
    while not stop.is_set():
        started = time.monotonic()
        try:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            connection.request("POST", "/drelmont.php", REWRITE,
                                {"Content-Type": "application/x-www-form-urlencoded"})
            response = connection.getresponse()
            body = response.read()
            connection.close()
            failure = None if response.status == 200 and body else "status %d" % response.status
        except (OSError, http.client.HTTPException) as error:
            failure = str(error) or type(error).__name__
        with tally.lock:
            tally.rewrites.append(time.monotonic() - started)
            if failure:
                tally.failures.append(failure)
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--head-limit", type=float, required=True)
    parser.add_argument("--body-limit", type=float)
    parser.add_argument("--pid", type=int)
    args = parser.parse_args()

    idle = resident_kib(args.pid, "VmRSS") if args.pid else 0
    tally = Tally()
    stop = threading.Event()
    kinds = ["head"] * SLOW_HEADS + ["fast body", "slow body"] * (ENDLESS_BODIES // 2)
    threads = [threading.Thread(target=attacker, args=(args.port, kind, stop, tally))
               for kind in kinds]
    threads.append(threading.Thread(target=rewriter, args=(args.port, stop, tally)))
    for thread in threads:
        thread.start()
    peak = idle
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        if args.pid:
            peak = max(peak, resident_kib(args.pid, "VmRSS"))
        time.sleep(0.2)
    stop.set()
    for thread in threads:
        thread.join()

    problems = list(tally.failures[:5])
    if not tally.rewrites:
        problems.append("no rewrite was made")
    for kind, limit in (("head", args.head_limit), ("slow body", args.body_limit)):
        if limit is None:
            continue
        longest = max(tally.cuts[kind], default=0)
        if not tally.cuts[kind]:
            problems.append("no %s connection was cut" % kind)
        elif longest > limit + SLACK:
            problems.append("a %s connection lasted %.1f s" % (kind, longest))
    if not tally.cuts["fast body"]:
        problems.append("no fast body was cut")

    rewrites = tally.rewrites
    print("%d rewrites, %d failed, slowest %.2f s; cuts: %s; replies: %s; memory %s" % (
        len(rewrites), len(tally.failures), max(rewrites, default=0),
        ", ".join("%s %d (longest %.1f s)" % (kind, len(cuts), max(cuts, default=0))
                  for kind, cuts in tally.cuts.items()),
        ", ".join("%s %s: %d" % (kind, status, count)
                  for (kind, status), count in sorted(tally.replies.items())),
        "%d KiB idle, %d KiB at most" % (idle, peak) if args.pid else "not watched"))
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
