"""Signing in through an identity provider: the test variant lists 127.0.0.3, where the test
service runs one. The top document goes there and back by redirect; the provider's pages get
none of what the service's pages get, its links elsewhere go to the browser, and a bar names it."""

import os
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

import loopback
from config_inspector import open_page
from harness import (APP_ORIGIN, APP_PORT, INSPECTOR_PORT, OTHER_ORIGIN, PROVIDER_ORIGIN, ProgramTestCase,
                     accessible_names, cover_link, html_page, wait_for)

CENTRE = (640, 416)
BAR = "Inicio de sesión en 127.0.0.3 · Conexión dentro de este equipo, sin cifrar"

# What a page has of the program's: reported by every page of these tests when it loads.
WHAT_THE_PAGE_HAS = """report('page-has', {
  href: location.href,
  token: window.documentToken,
  global: typeof window.__QUILLANE_DESKTOP__,
  invoke: typeof window.__QUILLANE_INVOKE__,
  permission: typeof Notification === 'undefined' ? 'none' : Notification.permission,
});"""


def redirect(to):
    return "/redirect?to=" + urllib.parse.quote(to, safe="")


class SignInTest(ProgramTestCase):
    accessibility = True

    def setUp(self):
        super().setUp()
        self.authorize = (f"{PROVIDER_ORIGIN}/authorize?client_id=quillane&state=s1&redirect_uri="
                          + urllib.parse.quote(f"{APP_ORIGIN}/callback", safe=""))
        self.service.page("/authorize", html_page("<p>Proveedor</p>", WHAT_THE_PAGE_HAS), site="provider")
        self.service.page("/callback", html_page("<p>De vuelta</p>", WHAT_THE_PAGE_HAS))
        # The service's sign-in button: its own address, which redirects to the provider.
        self.program, ready = self.home(cover_link(redirect(self.authorize)), WHAT_THE_PAGE_HAS,
                                        env={"NO_AT_BRIDGE": "0"})
        self.service.clear_reports()

    def tearDown(self):
        if self.program.process.poll() is None:
            self.assertEqual(self.program.close(), 0)
        super().tearDown()

    def bar_texts(self):
        return [name for name in accessible_names(self.program.process.pid) if name and "Inicio de sesión" in name]

    def page_has(self):
        has = self.service.report("page-has", 20)
        self.service.clear_reports()
        return has

    def go_to_the_provider(self):
        self.program.click(*CENTRE)
        has = self.page_has()
        self.assertEqual(has["href"], self.authorize)
        return has

    def test_the_redirect_chain_goes_to_the_provider_and_back_with_a_code(self):
        self.assertEqual(self.bar_texts(), [])
        has = self.go_to_the_provider()
        # The provider's page is not the service's: nothing of the program's is in it.
        self.assertEqual((has["global"], has["invoke"]), ("undefined", "undefined"))
        self.assertNotEqual(has["permission"], "granted")
        self.assertEqual(wait_for(self.bar_texts, 10, 0.2, "the sign-in bar"), [BAR])
        # The provider sends the user back to the service's address with a code, by redirect.
        back = f"{APP_ORIGIN}/callback?code=abc123&state=s1"
        self.run_js(f"location.href = {redirect(back)!r};")
        has = self.page_has()
        self.assertEqual(has["href"], back)
        self.assertEqual(has["global"], "object")
        self.assertEqual(has["permission"], "granted")
        wait_for(lambda: not self.bar_texts(), 10, 0.2, "the sign-in bar to go")
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual([r["query"] for r in self.service.requests_to("app", "/callback")], ["code=abc123&state=s1"])
        self.assertEqual(len(self.service.requests_to("provider", "/authorize")), 1)

    def test_the_providers_links_elsewhere_go_to_the_browser(self):
        self.service.page("/ayuda", html_page(cover_link(f"{OTHER_ORIGIN}/ayuda?tema=clave"), WHAT_THE_PAGE_HAS),
                          site="provider")
        self.run_js(f"location.href = '{PROVIDER_ORIGIN}/ayuda';")
        has = self.page_has()
        self.assertEqual(has["href"], f"{PROVIDER_ORIGIN}/ayuda")
        self.program.click(*CENTRE)
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/ayuda?tema=clave"])
        self.assertEqual(self.service.requests_to("other", "/ayuda"), [])
        self.assert_page_kept(has["token"])

    def test_a_providers_page_reaches_no_notification(self):
        self.go_to_the_provider()
        # Its own navigation and its server's redirect to the bridge, and the engine's own
        # notifications, which it has no permission for.
        self.run_js("location.href = 'quillane-notify://show?title=proveedor&body=x';")
        self.settle()
        self.run_js(f"location.href = {redirect('quillane-notify://show?title=redirigido&body=x')!r};")
        self.settle()
        self.run_js("try { new Notification('nativa'); } catch (e) {} report('tried');")
        self.service.report("tried")
        self.settle(1.5)
        self.assertEqual(self.desktop.notifications(), [])
        # Back on the service, its notifications reach the desktop as before.
        self.run_js(f"location.href = '{APP_ORIGIN}/callback?code=x';")
        self.assertEqual(self.page_has()["global"], "object")
        self.run_js("new Notification('servicio', {body: 'de vuelta'});")
        wait_for(lambda: self.desktop.notifications(), 10, what="the service's notification")
        self.assertEqual([n["title"] for n in self.desktop.notifications()], ["servicio"])

    def test_a_providers_frame_loads_in_place_as_any_frame(self):
        self.service.page("/marco", html_page("", WHAT_THE_PAGE_HAS.replace("'page-has'", "'frame-has'"),
                                              control=False), site="provider")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{PROVIDER_ORIGIN}/marco'></iframe>\");")
        frame = self.service.report("frame-has")
        self.assertEqual(frame["global"], "undefined")
        self.settle()
        self.assertEqual(self.bar_texts(), [])
        self.assertEqual(self.desktop.browser_opens(), [])


class ProviderCertificate(ProgramTestCase):
    """The provider over https with a certificate the engine does not trust: the window's own
    page, as for the service's, with no way past it."""

    PORT = APP_PORT + 3  # the TLS variant's port, here on the provider's address

    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="quillane-tls-")
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.3", "-addext", "subjectAltName=IP:127.0.0.3", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)

        def bind():
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(("127.0.0.3", self.PORT))
            sock.listen(8)
            return sock

        self.sock = loopback.listen("the provider's TLS service", bind, "127.0.0.3", self.PORT)
        self.sock.settimeout(0.2)
        self.running = True

        def serve():
            while self.running:
                try:
                    conn, _ = self.sock.accept()
                except (socket.timeout, OSError):
                    continue
                try:
                    with context.wrap_socket(conn, server_side=True) as tls:
                        tls.settimeout(2)
                        if tls.recv(4096):
                            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n"
                                        b"Connection: close\r\n\r\n<p>nunca</p>")
                except (ssl.SSLError, OSError):
                    pass

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 5)
        self.addCleanup(self.sock.close)
        self.addCleanup(setattr, self, "running", False)

    def test_an_untrusted_certificate_gets_the_windows_own_page(self):
        loopback.ensure_free("the web inspector", "127.0.0.1", INSPECTOR_PORT)
        program, _ = self.home(env={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{INSPECTOR_PORT}"})
        self.run_js(f"location.href = 'https://127.0.0.3:{self.PORT}/authorize?state=s';")
        inspector = open_page(INSPECTOR_PORT, "quillane://localhost/sin-conexion", 30)
        self.addCleanup(inspector.close)
        page = inspector.evaluate("({heading: document.querySelector('h1').textContent, text: document.body.innerText})")
        self.assertEqual(page["heading"], "La conexión con Quillane no es segura")
        self.assertNotIn("nunca", page["text"])
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
