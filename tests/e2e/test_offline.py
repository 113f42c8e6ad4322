"""The window without its service: started while the service is down, a connection cut in the
middle of a session, and a certificate the engine does not trust. The window's own page is read
through the web view's remote inspector (config_inspector.py), as the local content is.
Run inside a private session bus: dbus-run-session -- python3 -m unittest test_offline
"""

import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import loopback  # noqa: E402
from config_inspector import open_page  # noqa: E402
from config_test import CALL_ALL_JS, NAVY, granted_commands  # noqa: E402

INSPECTOR_PORT = harness.INSPECTOR_PORT
# The TLS variant's service, beside the test service's ports.
TLS_PORT = harness.APP_PORT + 3
PAGE_PREFIX = "quillane://localhost/sin-conexion"
READ_PAGE_JS = """({
  heading: document.querySelector('h1').textContent,
  reason: document.querySelector('#motivo').textContent,
  text: document.body.innerText,
  retry: document.querySelector('#reintentar') && document.querySelector('#reintentar').href,
  links: Array.from(document.querySelectorAll('a[href], form, iframe, img, link')).length,
  background: getComputedStyle(document.body).backgroundColor,
  lang: document.documentElement.lang,
  history: history.length,
  box: (function () { const r = document.querySelector('#reintentar').getBoundingClientRect();
                      return [r.left + r.width / 2, r.top + r.height / 2]; })(),
})"""


class Cutter:
    """A listener on the application's port that takes each connection and resets it at once,
    before any answer: the engine's load fails as it does when a connection is cut. Records
    when each connection came."""

    def __init__(self, host="127.0.0.1", port=harness.APP_PORT):
        self.times = []
        self.sock = loopback.listen("the cutting listener", lambda: self._bind(host, port), host, port)
        self.sock.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @staticmethod
    def _bind(host, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
        sock.listen(16)
        return sock

    def _serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.times.append(time.monotonic())
            reset(conn)

    def tries(self):
        """When each try of the window came: the engine may open more than one connection for
        one load (again at once after a reset, or ahead of it), so connections less than a
        second apart count as one try, timed by its last."""
        tries = []
        for at in list(self.times):
            if tries and at - tries[-1] < 1.0:
                tries[-1] = at
            else:
                tries.append(at)
        return tries

    def close(self):
        self.running = False
        self.thread.join(5)
        self.sock.close()


class Silent(Cutter):
    """A listener on the application's port that takes each connection and never answers it,
    nor closes it: a service that hangs, or a link that swallows everything."""

    def _serve(self):
        self.held = []
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.times.append(time.monotonic())
            self.held.append(conn)
        for conn in self.held:
            conn.close()


class Breaker(Cutter):
    """A listener on the application's port that reads each request and answers with `answer`,
    cut short there: the connection is closed after it."""

    def __init__(self, answer):
        self.answer = answer
        super().__init__()

    def _serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.times.append(time.monotonic())
            try:
                conn.settimeout(2)
                conn.recv(65536)
                conn.sendall(self.answer)
            except OSError:
                pass
            conn.close()


def reset(conn):
    # A linger of zero makes close send a reset rather than an orderly end.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def reset_request(handler, query):
    """Answers a request of the test service with a reset. The socket closes only once the
    handler's own files on it are closed too."""
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.rfile.close()
    handler.wfile.close()
    handler.connection.close()


class OfflineTestCase(unittest.TestCase):
    """A desktop without any service; each test brings up what it needs."""

    @classmethod
    def setUpClass(cls):
        harness.check_ports()
        cls.desktop = harness.Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.programs = []
        self.desktop.clear_records()

    def tearDown(self):
        for program in self.programs:
            program.stop()

    def launch(self, variant="quillane-e2e", env=None):
        loopback.ensure_free("the web inspector", "127.0.0.1", INSPECTOR_PORT)
        program = harness.Program(self.desktop, variant,
                                  {"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{INSPECTOR_PORT}", **(env or {})})
        self.programs.append(program)
        program.window()
        return program

    def offline_page(self, timeout=30):
        inspector = open_page(INSPECTOR_PORT, PAGE_PREFIX, timeout)
        self.addCleanup(inspector.close)
        return inspector, inspector.evaluate(READ_PAGE_JS)

    def service(self):
        service = harness.Service()
        self.addCleanup(service.close)
        service.page("/", harness.html_page("<p>aplicación</p>"))
        return service

    def assert_offline_page(self, page, reason):
        self.assertEqual(page["heading"], "No se puede conectar con Quillane")
        self.assertEqual(page["reason"], reason)
        self.assertIn("Se volverá a intentar automáticamente.", page["text"])
        self.assertIn("Reintentar", page["text"])
        self.assertEqual(page["lang"], "es")
        self.assertEqual(page["background"], NAVY)
        # Its one link is the application address; nothing else to follow or run.
        self.assertEqual(page["retry"], f"{harness.APP_ORIGIN}/?qx_client=desktop")
        self.assertEqual(page["links"], 1)


class StartWithoutService(OfflineTestCase):

    def test_reaches_the_application_by_itself_once_the_service_is_up(self):
        program = self.launch(env={"QUILLANE_LOG": "1"})
        inspector, page = self.offline_page()
        self.assert_offline_page(page, "El servicio no acepta conexiones en este momento.")
        # A page of the program's own gets no command, unlike the local content.
        answers = inspector.evaluate(CALL_ALL_JS + "callAll(['app:register-listener', 'window:set-title'])")
        self.assertTrue(granted_commands())
        self.assertEqual([a["ok"] for a in answers], [False, False], answers)
        self.assertEqual(page["history"], 1)

        service = self.service()
        ready = service.report("ready", 30)
        self.assertEqual(ready["href"], f"{harness.APP_ORIGIN}/?qx_client=desktop")
        # The page that stood in for the application is nowhere in the history.
        service.command("report('history', history.length)")
        self.assertEqual(service.report("history", 15), 1)
        self.assertIsNone(program.process.poll())
        # The diagnostic log has the page and the window's tries until one reached the service.
        events = [line.split(" ", 1)[1] for line in program.stderr().splitlines()
                  if line[:1].isdigit() and " offline_" in line]
        self.assertEqual(events[0], 'offline_page page="offline" error="connection_refused"', events)
        self.assertIn("offline_try", events)

    def test_a_service_that_never_answers_gets_the_page_in_time_and_then_the_schedule(self):
        silent = Silent()
        self.addCleanup(silent.close)
        started = time.monotonic()
        self.launch()
        # The engine would wait minutes or for ever on its own, with nothing for the user to press.
        _, page = self.offline_page(timeout=60)
        self.assertLess(time.monotonic() - started, 45)
        self.assert_offline_page(page, "El servicio no ha respondido a tiempo.")
        shown = len(silent.times)
        harness.wait_for(lambda: len(silent.times) > shown, 15, 0.1, "the next try, by itself")

    def test_the_button_tries_at_once(self):
        cutter = Cutter()
        self.addCleanup(cutter.close)
        program = self.launch()
        _, page = self.offline_page()
        self.assert_offline_page(page, "La conexión con el servicio se ha cortado.")
        # Tries after growing pauses (2, 4, 8 s): after the fourth try the next waits 16 s,
        # far longer than the button needs.
        harness.wait_for(lambda: len(cutter.tries()) >= 4, 40, 0.1, "four tries")
        time.sleep(0.5)  # the last try's connections all in
        tries = cutter.tries()
        fourth = tries[3]
        pauses = [b - a for a, b in zip(tries, tries[1:4])]
        self.assertLess(pauses[0] + 0.5, pauses[1], cutter.times)
        self.assertLess(pauses[1] + 0.5, pauses[2], cutter.times)
        cutter.close()
        service = self.service()
        x, y = page["box"]
        program.click(int(x), int(y))
        service.report("ready", 15)
        self.assertLess(time.monotonic() - fourth, 13, "the button did not wait for the next pause")
        self.assertEqual(len(cutter.tries()), 4)


CLONE_NEWNET = 0x40000000


class OwnNetwork:
    """A network namespace of the test's own, with a veth pair and a default route through it,
    where the test adds and removes routes as a VPN or containers do. The program is started in
    it, and so is the listener that counts its tries: its loopback is the namespace's. The
    session bus and the display are reached through files, from any namespace."""

    def __init__(self):
        import ctypes  # noqa: PLC0415
        self._libc = ctypes.CDLL(None, use_errno=True)
        self.holder = subprocess.Popen(["unshare", "--net", "--", "sleep", "900"])
        time.sleep(0.2)
        self.ip("link", "set", "lo", "up")
        self.ip("link", "add", "q0", "type", "veth", "peer", "name", "q1")
        self.ip("address", "add", "10.77.0.1/24", "dev", "q0")
        self.ip("link", "set", "q0", "up")
        self.ip("link", "set", "q1", "up")
        self.ip("route", "add", "default", "via", "10.77.0.2")

    def ip(self, *args):
        subprocess.run(["nsenter", "-t", str(self.holder.pid), "-n", "ip", *args], check=True)

    def run_inside(self, make):
        """make(), with this thread in the namespace: a socket or a process made then is in it."""
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        theirs = os.open(f"/proc/{self.holder.pid}/ns/net", os.O_RDONLY)
        try:
            if self._libc.setns(theirs, CLONE_NEWNET) != 0:
                raise OSError("setns into the test's network failed")
            try:
                return make()
            finally:
                self._libc.setns(own, CLONE_NEWNET)
        finally:
            os.close(own)
            os.close(theirs)

    def close(self):
        self.holder.kill()
        self.holder.wait(5)


def can_make_a_network():
    return subprocess.run(["unshare", "--net", "--", "true"], capture_output=True).returncode == 0


@unittest.skipUnless(can_make_a_network(), "needs the right to make a network namespace (root)")
class ChangingNetwork(OfflineTestCase):

    def test_routes_coming_and_going_keep_the_schedule_and_only_a_return_tries_at_once(self):
        net = OwnNetwork()
        self.addCleanup(net.close)
        cutter = net.run_inside(Cutter)
        self.addCleanup(cutter.close)
        program = net.run_inside(lambda: harness.Program(self.desktop, "quillane-e2e"))
        self.programs.append(program)
        program.window()
        harness.wait_for(lambda: cutter.tries(), 30, 0.1, "the first load")
        # A route added or removed every 3 s, the default route there all along: the tries keep
        # to their pauses (2, 4, 8, 16 s), where every change used to bring one on at once.
        started = time.monotonic()
        for step in range(12):
            time.sleep(3)
            net.ip("route", "add" if step % 2 == 0 else "del", "10.99.0.0/24", "via", "10.77.0.2")
        tries = [at - started for at in cutter.tries() if at >= started]
        pauses = [b - a for a, b in zip(tries, tries[1:])]
        self.assertLessEqual(len(tries), 5, (tries, cutter.times))
        for shorter, longer in zip(pauses, pauses[1:]):
            self.assertLess(shorter + 0.5, longer, tries)
        # The network gone and back: that is a reason to try at once.
        net.ip("route", "del", "default")
        time.sleep(1.5)
        before = len(cutter.tries())
        back = time.monotonic()
        net.ip("route", "add", "default", "via", "10.77.0.2")
        harness.wait_for(lambda: len(cutter.tries()) > before, 5, 0.1, "a try when the network is back")
        self.assertLess(cutter.tries()[-1] - back, 2.0, cutter.times)


class CutAnswers(OfflineTestCase):
    """Answers that break off: before their status line and headers are whole they are no
    answer of the service's (a proxy, a flaky link); broken off in the body, they are."""

    def test_an_answer_cut_before_its_body_is_a_failure_to_reach_the_service(self):
        cut = {
            "nothing": b"",
            "half a status line": b"HTTP/1.1 20",
            "half the headers": b"HTTP/1.1 200 OK\r\nContent-Type: text/ht",
            "headers without their end": b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n",
            "not HTTP": b"SSH-2.0-OpenSSH_9.2\r\n",
        }
        for name, answer in cut.items():
            with self.subTest(name):
                breaker = Breaker(answer)
                try:
                    program = self.launch()
                    _, page = self.offline_page()
                    self.assert_offline_page(page, "La conexión con el servicio se ha cortado.")
                    shown = len(breaker.tries())
                    harness.wait_for(lambda: len(breaker.tries()) > shown, 10, 0.1, "a try by itself")
                finally:
                    program.stop()
                    breaker.close()

    def test_an_answer_cut_in_its_body_is_the_services(self):
        breaker = Breaker(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n\r\n<p>hola")
        self.addCleanup(breaker.close)
        self.launch()
        # What the engine makes of it stays; the program's page never takes its place, and
        # nothing is tried again.
        harness.wait_for(lambda: breaker.tries(), 30, 0.1, "the load")
        time.sleep(6)
        inspector = open_page(INSPECTOR_PORT, "", 20)
        self.addCleanup(inspector.close)
        self.assertFalse(inspector.evaluate("document.URL").startswith(PAGE_PREFIX))
        self.assertEqual(len(breaker.tries()), 1, breaker.times)


class LosingTheService(OfflineTestCase):

    def test_a_connection_cut_mid_session_shows_the_page_and_comes_back(self):
        service = self.service()
        service.handle("/cortada", reset_request)
        self.launch()
        service.report("ready", 30)
        service.clear_reports()
        # The service stays away until the page has been read: with it back, the first try (two
        # seconds on) would take the page away before a busy machine's inspector reaches it.
        service.handle("/", reset_request)
        service.command("location.href = '/cortada?x=' + encodeURIComponent('\"><b>pagina</b>')")
        _, page = self.offline_page(30)
        self.assert_offline_page(page, "La conexión con el servicio se ha cortado.")
        self.assertNotIn("pagina", page["text"])
        with service.lock:
            del service.handlers[("app", "/")]
        # Tried again on its own, on the application address rather than the one that failed.
        ready = service.report("ready", 45)
        self.assertEqual(ready["href"], f"{harness.APP_ORIGIN}/?qx_client=desktop")

    def test_an_error_status_is_the_services_own_page(self):
        service = self.service()
        service.page("/caida", "<p id='propia'>mantenimiento</p>", status=503)
        service.page("/", harness.html_page("<p>aplicación</p>", "report('estado', document.title)"))
        self.launch()
        service.report("ready", 30)
        service.command("location.href = '/caida'")
        time.sleep(1.5)
        # Nothing of the program's own stands in for it, and nothing is tried again.
        with self.assertRaises(TimeoutError):
            open_page(INSPECTOR_PORT, PAGE_PREFIX, 2).close()
        self.assertEqual(len(service.requests_to("app", "/")), 1)


class CertificateError(OfflineTestCase):

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="quillane-tls-")
        key, cert = os.path.join(self.folder, "key.pem"), os.path.join(self.folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.handshakes = []
        self.sock = loopback.listen("the TLS service", lambda: Cutter._bind("127.0.0.1", TLS_PORT), "127.0.0.1", TLS_PORT)
        self.sock.settimeout(0.2)
        self.running = True
        thread = threading.Thread(target=self._serve, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        self.addCleanup(self.sock.close)
        self.addCleanup(setattr, self, "running", False)

    def _serve(self):
        while self.running:
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.handshakes.append(time.monotonic())
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    tls.settimeout(2)
                    if tls.recv(4096):
                        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n"
                                    b"Connection: close\r\n\r\n<p>nunca</p>")
            except (ssl.SSLError, OSError):
                pass

    def test_is_never_offered_to_click_past_and_never_retried_alone(self):
        self.launch("quillane-e2e-tls")
        _, page = self.offline_page()
        self.assertEqual(page["heading"], "La conexión con Quillane no es segura")
        self.assertTrue(page["reason"].startswith("El certificado del servidor no es válido"), page)
        self.assertNotIn("automáticamente", page["text"])
        self.assertEqual(page["retry"], f"https://127.0.0.1:{TLS_PORT}/?qx_client=desktop")
        self.assertEqual(page["links"], 1)
        self.assertNotIn("nunca", page["text"])
        seen = len(self.handshakes)
        time.sleep(5)
        self.assertEqual(len(self.handshakes), seen, "tried again by itself")


if __name__ == "__main__":
    unittest.main()
