#!/usr/bin/python3
"""Loopback ports for the tests, the demo and the benchmarks: checks and polling that hold up.

A port inside the system's ephemeral range (/proc/sys/net/ipv4/ip_local_port_range) can be
handed to any outgoing connection as its source port. A client polling such a port before
anything listens there can even get that very port: the kernel then connects the socket to
itself, the client reads its own request back as the answer, and while the socket lives the
port is taken, so the server meant to listen there cannot. The project's fixed ports therefore
lie below that range (CMake cache variables QUILLANE_*_PORT in platform/shell/gtk); here the
tools refuse a port that does not, poll without ever taking a self-connection for a server,
and say at once when a server cannot listen on its port.

Only the standard library. From a shell:
    loopback.py check <what> <port>...            exits 2, saying why, if a port is unsafe here
    loopback.py wait <host> <port> [<seconds>] [<pid>]
                                                  exits 0 once an HTTP server answers there;
                                                  1 on time-out, or as soon as <pid> has ended
"""

import http.client
import os
import socket
import struct
import sys
import time

RANGE_FILE = "/proc/sys/net/ipv4/ip_local_port_range"
RESERVED_FILE = "/proc/sys/net/ipv4/ip_local_reserved_ports"


class NotUp(OSError):
    """Nothing answers there as an HTTP server yet."""


class SelfConnected(NotUp):
    """The kernel connected the client to itself: nothing listens on the port."""


class PortUnsafe(RuntimeError):
    """A port the kernel may hand out as a source port."""


class PortUnavailable(RuntimeError):
    """A server could not listen on its port."""


def _read(path):
    try:
        with open(path, encoding="ascii") as f:
            return f.read().strip()
    except OSError:
        return None


def ephemeral_range(text=None):
    """(first, last) of the ports the kernel hands out as source ports, or None if unknown."""
    text = _read(RANGE_FILE) if text is None else text
    try:
        first, last = (int(n) for n in text.split())
    except (AttributeError, ValueError):
        return None
    return first, last


def reserved_ports(text=None):
    """The ports the kernel never hands out even inside the range (ip_local_reserved_ports)."""
    text = _read(RESERVED_FILE) if text is None else text
    reserved = set()
    for item in (text or "").split(","):
        try:
            first, _, last = item.strip().partition("-")
            reserved.update(range(int(first), int(last or first) + 1))
        except ValueError:
            continue
    return reserved


def unsafe_ports(ports, span=None, reserved=None):
    """The ports of the list that the kernel may give an outgoing connection."""
    span = ephemeral_range() if span is None else span
    reserved = reserved_ports() if reserved is None else reserved
    if span is None:
        return []
    return [p for p in ports if span[0] <= p <= span[1] and p not in reserved]


def check_ports(what, ports, setting, span=None, reserved=None):
    """Raises PortUnsafe, saying what to do, if a port of `what` lies in the ephemeral range."""
    span = ephemeral_range() if span is None else span
    bad = unsafe_ports(ports, span, reserved)
    if bad:
        listed = ("port " if len(bad) == 1 else "ports ") + ", ".join(str(p) for p in bad)
        raise PortUnsafe(
            f"{what} would use {listed}, inside this machine's ephemeral port range "
            f"{span[0]}-{span[1]} ({RANGE_FILE}): any outgoing connection, a test's own polling "
            f"included, may be given such a port as its source port and take it. Choose ports outside "
            f"the range (configure with -D{setting}=<port>), or list them in {RESERVED_FILE}.")


def connect(host, port, timeout, source_port=None):
    """A TCP connection to host:port that reached something other than itself.

    A client connected to itself is closed at once with a reset: an ordinary close would keep
    the port taken for a while, and the server that is about to listen there could not."""
    sock = socket.create_connection((host, port), timeout,
                                    None if source_port is None else (host, source_port))
    try:
        if sock.getsockname() == sock.getpeername():
            raise SelfConnected(f"connected to itself on {host}:{port}: nothing listens there yet")
    except OSError:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
        raise
    return sock


class _Connection(http.client.HTTPConnection):
    def __init__(self, host, port, timeout, source_port):
        super().__init__(host, port, timeout=timeout)
        self._source_port = source_port

    def connect(self):
        self.sock = connect(self.host, self.port, self.timeout, self._source_port)


def fetch(host, port, path="/", timeout=5, source_port=None):
    """(status, body) of GET path, or NotUp: a refused or self-made connection, or anything that
    is not a well-formed HTTP answer, means the server is not there yet."""
    connection = _Connection(host, port, timeout, source_port)
    try:
        connection.request("GET", path, headers={"Connection": "close"})
        response = connection.getresponse()
        return response.status, response.read()
    except NotUp:
        raise
    except (OSError, http.client.HTTPException) as error:
        raise NotUp(f"no HTTP server on {host}:{port} yet ({type(error).__name__}: {error})") from error
    finally:
        connection.close()


def wait_until_up(host, port, timeout, process_alive=lambda: True, interval=0.1, source_port=None):
    """Polls host:port until an HTTP server answers; TimeoutError otherwise. process_alive says
    whether the server's process still runs: once it has ended there is nothing to wait for."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            fetch(host, port, timeout=max(0.1, min(1.0, deadline - time.monotonic())), source_port=source_port)
            return
        except NotUp as error:
            last = error
        if not process_alive():
            raise NotUp(f"the server for {host}:{port} ended before it answered ({last})")
        if time.monotonic() > deadline:
            raise TimeoutError(f"nothing answered on {host}:{port} within {timeout} s (last: {last})")
        time.sleep(interval)


def listen(what, make_server, host, port):
    """make_server(), which binds host:port; PortUnavailable naming the port if it cannot."""
    try:
        return make_server()
    except OSError as error:
        raise PortUnavailable(f"{what} cannot listen on {host}:{port}: {error.strerror or error}; "
                              "another program (or another run) holds the port") from error


def ensure_free(what, host, port):
    """PortUnavailable naming the port if a server could not listen on it now. Servers reuse a
    port whose last connections are still winding down (SO_REUSEADDR), and so does this."""
    def probe():
        sock = socket.socket()
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind((host, port))
        finally:
            sock.close()
    listen(what, probe, host, port)


def process_runs(pid):
    """Whether the process has not ended (a child that ended but was not waited for has)."""
    stat = _read(f"/proc/{pid}/stat")
    return stat is not None and stat[stat.rindex(")") + 2] not in "ZX"


def main(argv):
    try:
        if len(argv) >= 3 and argv[0] == "check":
            check_ports(argv[1], [int(p) for p in argv[2:]], os.environ.get("QUILLANE_PORT_SETTING", "QUILLANE_*_PORT"))
            return 0
        if 3 <= len(argv) <= 5 and argv[0] == "wait":
            pid = int(argv[4]) if len(argv) > 4 else None
            alive = (lambda: process_runs(pid)) if pid else (lambda: True)
            wait_until_up(argv[1], int(argv[2]), float(argv[3]) if len(argv) > 3 else 10, alive)
            return 0
    except (PortUnsafe, NotUp, TimeoutError) as error:
        print(error, file=sys.stderr)
        return 2 if isinstance(error, PortUnsafe) else 1
    print(__doc__.split("From a shell:", 1)[1], file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
