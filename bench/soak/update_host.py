#!/usr/bin/env python3
"""The updater tests' scripted server (update/tests/update_server.py) on a port of the caller's
choosing, so that the soak can kill it (the host refuses connections) and start it again where
the program looks for it. Its answers are set again after every start.

Usage: update_host.py --port N --files DIR --ports-file FILE
"""

import argparse
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "update", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "support"))
import update_server  # noqa: E402
from loopback_server import Server, announce_and_wait, serve  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--ports-file", required=True)
    args = parser.parse_args()
    update_server.FILES = args.files
    announce_and_wait(args.ports_file,
                      serve(Server(("127.0.0.1", args.port), update_server.Handler)))


if __name__ == "__main__":
    main()
