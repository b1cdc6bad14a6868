#!/usr/bin/env python3
"""Sends rewrites from concurrent clients and checks that every reply is whole and right.

rewrite_load.py PORT REQUESTS CLIENTS [--stop PID --stop-after N] [--expected-from PORT]
Prints one line: requests, failures, seconds, requests per second. Exits 1 on any failure.
The expected reply of each text is fetched first from --expected-from (default PORT).
"""
import argparse
import http.client
import os
import signal
import sys
import threading
import time

FORM_PREFIX = "js=n&prev=_t&hl=zh-CN&ie=UTF-8&layout=2&eotf=1&text="
PARAGRAPH = ("這個軟體會把網頁上的文字, 轉換成簡體中文並且保存下來. 乾燥的天氣裡, "
             "頭髮容易斷裂(尤其是冬天)! 記憶體與滑鼠的價格在後來的幾年間下降了; 你認為呢?\n")


def form_body(text):
    # Every byte escaped, as the desktop program sends it.
    return (FORM_PREFIX + "".join("%%%02X" % b for b in text.encode("utf-8"))).encode("ascii")


# Eight texts of about 10 KB that differ from the first line on.
BODIES = [form_body("第%d篇\n" % i + PARAGRAPH * (40 + i)) for i in range(8)]
HEADERS = {"Content-Type": "application/x-www-form-urlencoded"}


def post(connection, body):
    """The reply's status and body; raises when the reply is cut short."""
    connection.request("POST", "/drelmont.php", body, HEADERS)
    response = connection.getresponse()
    data = response.read()
    length = response.getheader("Content-Length")
    if length is not None and int(length) != len(data):
        raise IOError("reply of %d bytes announced %s" % (len(data), length))
    return response.status, data


def expected_replies(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    replies = []
    for body in BODIES:
        status, data = post(connection, body)
        if status != 200 or not data:
            sys.exit("no reference reply: status %d" % status)
        replies.append(data)
    return replies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("requests", type=int)
    parser.add_argument("clients", type=int)
    parser.add_argument("--stop", type=int, help="process to end with SIGTERM")
    parser.add_argument("--stop-after", type=int, default=0)
    parser.add_argument("--expected-from", type=int)
    args = parser.parse_args()

    expected = expected_replies(args.expected_from or args.port)
    lock = threading.Lock()
    state = {"next": 0, "done": 0, "failures": [], "stopped": False}

    def take():
        with lock:
            if state["next"] >= args.requests:
                return None
            state["next"] += 1
            return state["next"] - 1

    def finish(failure):
        with lock:
            state["done"] += 1
            if failure:
                state["failures"].append(failure)
            if args.stop and not state["stopped"] and state["done"] >= args.stop_after:
                state["stopped"] = True
                os.kill(args.stop, signal.SIGTERM)

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
        while (index := take()) is not None:
            which = index % len(BODIES)
            try:
                status, data = post(connection, BODIES[which])
                failure = None
                if status != 200:
                    failure = "request %d: status %d" % (index, status)
                elif data != expected[which]:
                    failure = "request %d: reply of %d bytes differs" % (index, len(data))
            except (OSError, http.client.HTTPException) as error:
                failure = "request %d: %s" % (index, error)
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
            finish(failure)
        connection.close()

    started = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(args.clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - started

    print("%d requests, %d failed, %.1f s, %.0f requests/s" %
          (args.requests, len(state["failures"]), seconds, args.requests / seconds))
    for failure in state["failures"][:10]:
        print("  " + failure)
    if args.stop and not state["stopped"]:
        print("  the instance was never stopped")
        return 1
    return 1 if state["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
