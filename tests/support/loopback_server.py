"""What the scripted test servers share: a threading server on the loopback address and the
ports file through which the tests learn where it listens."""

import os
import socket
import socketserver
import threading


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def closed_port():
    """A port that was free a moment ago and that nobody listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(server):
    """Serves on a thread of its own; returns the port."""
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def announce_and_wait(ports_file, *ports):
    """Writes the ports and a closed port to the file, then serves until killed. The file is
    written whole and then renamed, so that a reader never sees half of it."""
    partial = ports_file + ".part"
    with open(partial, "w") as out:
        out.write(" ".join(str(port) for port in (*ports, closed_port())) + "\n")
    os.rename(partial, ports_file)
    threading.Event().wait()
