"""The loopback helpers of the tests, the demo and the benchmark: no window, no session bus.

A client polling a port that nothing listens on can be connected by the kernel to itself when
it is given that port as its source port. The fixture here provokes it on purpose: a client
socket bound to the very port it connects to.
"""

import http.server
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "startup"))

import harness  # noqa: E402
import loopback  # noqa: E402
import service as test_service  # noqa: E402
from bench_startup import LoadClock  # noqa: E402
from config_inspector import PageInspector, open_page  # noqa: E402

HOST = "127.0.0.1"
PYTHON = "/usr/bin/python3"


def free_port(host=HOST):
    with socket.socket() as sock:
        sock.bind((host, 0))
        return sock.getsockname()[1]


def assert_port_free(case, port, host=HOST):
    """A server can listen on the port right now, even one that does not reuse addresses."""
    with socket.socket() as sock:
        try:
            sock.bind((host, port))
            sock.listen()
        except OSError as error:
            case.fail(f"port {port} is still taken: {error}")


class QuietHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class RawServer:
    """A listener that answers every connection with answer(connection)."""

    def __init__(self, answer, host=HOST, port=0):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen()
        self.port = self.sock.getsockname()[1]
        self.answer = answer
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            with connection:
                try:
                    self.answer(connection)
                except OSError:
                    pass

    def close(self):
        self.sock.close()


def echo(connection):
    connection.settimeout(2)
    connection.sendall(connection.recv(65536))


class SelfConnection(unittest.TestCase):

    def setUp(self):
        self.port = free_port()

    def test_a_client_bound_to_the_port_it_polls_reads_its_own_request(self):
        # The fixture really provokes the fault: connected with nothing listening, and the
        # "answer" is the request, which an HTTP client takes for a malformed status line.
        sock = socket.socket()
        try:
            sock.settimeout(2)
            sock.bind((HOST, self.port))
            sock.connect((HOST, self.port))
            self.assertEqual(sock.getsockname(), sock.getpeername())
            sock.sendall(b"GET / HTTP/1.1\r\n\r\n")
            self.assertEqual(sock.recv(100), b"GET / HTTP/1.1\r\n\r\n")
        finally:
            sock.close()

    def test_polling_takes_it_for_not_up_and_releases_the_port(self):
        port = self.port
        cases = [
            ("fetch", lambda: loopback.fetch(HOST, port, source_port=port), loopback.SelfConnected),
            ("wait_until_up", lambda: loopback.wait_until_up(HOST, port, 0.5, source_port=port), TimeoutError),
            ("PageInspector", lambda: PageInspector(port, timeout=2, source_port=port), loopback.SelfConnected),
            ("open_page", lambda: open_page(port, "quillane://", timeout=0.5, source_port=port), TimeoutError),
        ]
        for name, poll, expected in cases:
            with self.subTest(name):
                with self.assertRaises(expected) as raised:
                    poll()
                self.assertIn("itself", str(raised.exception))
                assert_port_free(self, port)

    def test_a_server_listening_afterwards_is_found(self):
        # The poll that connected to itself left the port to the server, which then answers.
        with self.assertRaises(loopback.SelfConnected):
            loopback.fetch(HOST, self.port, source_port=self.port)
        server = http.server.ThreadingHTTPServer((HOST, self.port), QuietHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            loopback.wait_until_up(HOST, self.port, 5)
        finally:
            server.shutdown()
            server.server_close()


class NotHttpYet(unittest.TestCase):
    """Whatever is not a well-formed HTTP answer means the server is not up yet."""

    ANSWERS = [
        ("closes at once", lambda connection: None),
        ("echoes the request", echo),
        ("answers something else", lambda connection: connection.sendall(b"hola\r\n\r\n")),
        ("a status line cut short", lambda connection: connection.sendall(b"HTTP/1.1 2")),
    ]

    def test_polling_waits(self):
        for name, answer in self.ANSWERS:
            with self.subTest(name):
                server = RawServer(answer)
                try:
                    with self.assertRaises(loopback.NotUp):
                        loopback.fetch(HOST, server.port, timeout=2)
                    with self.assertRaises(TimeoutError):
                        loopback.wait_until_up(HOST, server.port, 0.4)
                    with self.assertRaises(TimeoutError):
                        open_page(server.port, "quillane://", timeout=0.4)
                finally:
                    server.close()

    def test_nothing_listening(self):
        with self.assertRaises(loopback.NotUp):
            loopback.fetch(HOST, free_port())

    def test_a_server_that_has_ended_is_not_waited_for(self):
        started = time.monotonic()
        with self.assertRaises(loopback.NotUp) as raised:
            loopback.wait_until_up(HOST, free_port(), 30, process_alive=lambda: False)
        self.assertLess(time.monotonic() - started, 5)
        self.assertIn("ended", str(raised.exception))
        ended = subprocess.Popen(["true"])
        ended.wait()
        done = subprocess.run([PYTHON, os.path.join(HERE, "loopback.py"), "wait", HOST, str(free_port()), "30",
                               str(ended.pid)], capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("ended", done.stderr)

    def test_a_server_that_comes_up_late_is_waited_for(self):
        port = free_port()
        server = []

        def start():
            time.sleep(0.4)
            server.append(http.server.ThreadingHTTPServer((HOST, port), QuietHandler))
            server[0].serve_forever()

        threading.Thread(target=start, daemon=True).start()
        try:
            loopback.wait_until_up(HOST, port, 10)
        finally:
            if server:
                server[0].shutdown()
                server[0].server_close()


class EphemeralRange(unittest.TestCase):

    def test_ports_the_kernel_may_hand_out(self):
        span = (32768, 60999)
        cases = [
            ("below", [27820, 27821, 27828], set(), []),
            ("the range's ends", [32767, 32768, 60999, 61000], set(), [32768, 60999]),
            ("inside but reserved", [47820, 47821], {47820}, [47821]),
        ]
        for name, ports, reserved, unsafe in cases:
            with self.subTest(name):
                self.assertEqual(loopback.unsafe_ports(ports, span, reserved), unsafe)
        # A machine without these files (not Linux) has nothing to refuse.
        with mock.patch.object(loopback, "_read", return_value=None):
            self.assertEqual(loopback.unsafe_ports([47820]), [])
            loopback.check_ports("The end-to-end tests", [47820], "QUILLANE_E2E_PORT")

    def test_the_kernel_files_are_read(self):
        self.assertEqual(loopback.ephemeral_range("32768\t60999\n"), (32768, 60999))
        self.assertIsNone(loopback.ephemeral_range("nada"))
        self.assertEqual(loopback.reserved_ports("48270-48272,50000\n"), {48270, 48271, 48272, 50000})
        self.assertEqual(loopback.reserved_ports("\n"), set())

    def test_refusal_says_which_port_and_what_to_change(self):
        with self.assertRaises(loopback.PortUnsafe) as raised:
            loopback.check_ports("The end-to-end tests", [27820, 47828], "QUILLANE_E2E_PORT", (32768, 60999), set())
        message = str(raised.exception)
        for part in ("The end-to-end tests", "47828", "32768-60999", "ip_local_port_range", "-DQUILLANE_E2E_PORT="):
            self.assertIn(part, message)
        self.assertNotIn("27820", message)
        done = subprocess.run([PYTHON, os.path.join(HERE, "loopback.py"), "check", "The demo service", "1", "60999"],
                              capture_output=True, text=True, timeout=10, env=dict(os.environ, QUILLANE_PORT_SETTING="X"))
        in_range = loopback.unsafe_ports([60999])
        self.assertEqual(done.returncode, 2 if in_range else 0, done.stderr)

    def test_the_end_to_end_tests_refuse_before_starting_anything(self):
        with mock.patch.object(loopback, "ephemeral_range", return_value=(32768, 60999)), \
             mock.patch.object(loopback, "reserved_ports", return_value=set()), \
             mock.patch.object(harness, "PORTS", (47820, 47821, 47828)), \
             mock.patch.object(harness, "Service") as service:
            with self.assertRaises(loopback.PortUnsafe) as raised:
                harness.ProgramTestCase.setUpClass()
        service.assert_not_called()
        self.assertIn("47820, 47821, 47828", str(raised.exception))

    def test_the_defaults_lie_below_any_linux_ephemeral_range(self):
        # 32768 is where Linux starts the range unless told otherwise; the tools' own fallbacks
        # are the build's defaults.
        with open(os.path.join(SOURCE_DIR, "platform", "shell", "gtk", "CMakeLists.txt"), encoding="utf-8") as f:
            defaults = dict(re.findall(r"set\((QUILLANE_\w+_PORT) (\d+) CACHE", f.read()))
        self.assertEqual(set(defaults), {"QUILLANE_DEMO_PORT", "QUILLANE_E2E_PORT", "QUILLANE_BENCH_PORT"})
        demo, e2e, bench = (int(defaults[f"QUILLANE_{n}_PORT"]) for n in ("DEMO", "E2E", "BENCH"))
        used = [demo, demo + 1, e2e, e2e + 1, e2e + 8, bench]
        self.assertEqual(len(set(used)), len(used))
        for port in used:
            self.assertTrue(1024 < port < 32768, port)
        fallbacks = [
            ("tests/e2e/service.py", rf'"QUILLANE_E2E_PORT", "{e2e}"'),
            ("demo/server.py", rf"else {demo}\n"),
            ("scripts/demo.sh", rf"port=\$\{{port:-{demo}\}}"),
            ("bench/startup/bench_startup.py", rf'"--port", type=int, default={bench}\b'),
        ]
        for path, pattern in fallbacks:
            with self.subTest(path), open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
                self.assertRegex(f.read(), pattern)


class PortTaken(unittest.TestCase):
    """A server that cannot listen says so at once, with the port."""

    def hold(self, host=HOST):
        sock = socket.socket()
        sock.bind((host, 0))
        sock.listen()
        self.addCleanup(sock.close)
        return sock.getsockname()[1]

    def assert_names(self, raised, host, port):
        self.assertIn(f"{host}:{port}", str(raised.exception))

    def test_the_test_service(self):
        held = self.hold()
        with mock.patch.object(test_service, "APP_PORT", held), \
             mock.patch.object(test_service, "OTHER_PORT", free_port("127.0.0.2")):
            with self.assertRaises(loopback.PortUnavailable) as raised:
                harness.Service()
        self.assert_names(raised, HOST, held)
        # The other origin's port taken: the one already listening lets go of its own.
        app, other = free_port(), self.hold("127.0.0.2")
        with mock.patch.object(test_service, "APP_PORT", app), mock.patch.object(test_service, "OTHER_PORT", other):
            with self.assertRaises(loopback.PortUnavailable) as raised:
                harness.Service()
        self.assert_names(raised, "127.0.0.2", other)
        assert_port_free(self, app)

    def test_the_inspector_port_before_the_program_starts(self):
        held = self.hold()
        with self.assertRaises(loopback.PortUnavailable) as raised:
            loopback.ensure_free("the web inspector", HOST, held)
        self.assert_names(raised, HOST, held)
        loopback.ensure_free("the web inspector", HOST, free_port())

    def test_the_benchmark_page(self):
        held = self.hold()
        with self.assertRaises(loopback.PortUnavailable) as raised:
            LoadClock(held)
        self.assert_names(raised, HOST, held)

    def test_the_demo_service(self):
        # Its own port, or the next on 127.0.0.2 for the other origin.
        for host, offset in ((HOST, 0), ("127.0.0.2", 1)):
            with self.subTest(host):
                held = self.hold(host)
                port = held - offset
                started = time.monotonic()
                try:
                    done = subprocess.run([PYTHON, os.path.join(SOURCE_DIR, "demo", "server.py"), str(port)],
                                          capture_output=True, text=True, timeout=10)
                except subprocess.TimeoutExpired:
                    self.fail("the demo service kept running without its port")
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f"{host}:{held}", done.stderr)
                self.assertLess(time.monotonic() - started, 10)


if __name__ == "__main__":
    unittest.main()
