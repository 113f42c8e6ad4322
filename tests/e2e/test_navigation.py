"""Navigations of the window: what stays, what goes to the browser, what is dropped."""

import unittest

from harness import API_ORIGIN, APP_ORIGIN, APP_PORT, OTHER_ORIGIN, ProgramTestCase, cover_link, html_page, wait_for

CENTRE = (640, 416)


class NavigationTest(ProgramTestCase):

    def setUp(self):
        super().setUp()
        self.program, ready = self.home()
        self.token = ready["token"]

    def tearDown(self):
        # Every scenario ends with the window still open; closing it ends the program with 0.
        if self.program.process.poll() is None:
            self.assertEqual(self.program.close(), 0)
        super().tearDown()

    def assert_nothing_reached_other(self, path):
        self.assertEqual(self.service.requests_to("other", path), [], f"{path} was requested from the outside host")

    def test_outside_addresses_go_to_the_browser_once_in_full(self):
        cases = [
            # (name, script, address the browser gets, path that must never be requested)
            ("link", f"location.href = '{OTHER_ORIGIN}/fuera/pagina?a=1&b=%20x#frag';",
             f"{OTHER_ORIGIN}/fuera/pagina?a=1&b=%20x#frag", "/fuera/pagina"),
            ("redirect of the top document", f"location.href = '/redirect?to=' + encodeURIComponent('{OTHER_ORIGIN}/redirigido?x=1');",
             f"{OTHER_ORIGIN}/redirigido?x=1", "/redirigido"),
            ("form", f"document.body.insertAdjacentHTML('beforeend', \"<form id=f action='{OTHER_ORIGIN}/formulario'><input name=q value='uno dos'></form>\"); document.getElementById('f').submit();",
             f"{OTHER_ORIGIN}/formulario?q=uno+dos", "/formulario"),
            ("subdomain-like host of the application", "location.href = 'http://sub.127.0.0.1.example/x';",
             "http://sub.127.0.0.1.example/x", None),
            # The local content is served under its own scheme here: any other server of this
            # machine under the local host name is an outside address like any other.
            ("local server under the local host name", f"location.href = 'http://algo.quillane.localhost:{APP_PORT}/servidor';",
             f"http://algo.quillane.localhost:{APP_PORT}/servidor", None),
        ]
        for name, script, expected, path in cases:
            with self.subTest(name):
                self.desktop.clear_records()
                self.run_js(script)
                self.assertEqual(self.browser_opens(1), [expected])
                if path:
                    self.assert_nothing_reached_other(path)
                self.assertEqual(self.service.requests_to("app", "/servidor"), [])
                self.assert_page_kept(self.token)

    def test_meta_refresh_to_an_outside_host(self):
        self.service.page("/refresh", html_page("", head=f"<meta http-equiv='refresh' content='0; url={OTHER_ORIGIN}/refrescado'>"))
        self.run_js("location.href = '/refresh';")
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/refrescado"])
        self.assert_nothing_reached_other("/refrescado")

    def test_allowed_hosts_load_in_the_window(self):
        self.service.page("/api-page", html_page("api"))
        self.run_js(f"location.href = '{API_ORIGIN}/api-page?z=1';")
        arrived = self.service.report("ready", 15)
        self.assertEqual(arrived["href"], f"{API_ORIGIN}/api-page?z=1")
        self.assertEqual(self.desktop.browser_opens(), [])

    def test_iframes_load_in_place_and_open_nothing(self):
        self.service.page("/marco", html_page("marco", """
          report('frame-loaded', location.href);
          setTimeout(() => { location.href = '/marco-2'; }, 100);
        """, control=False), site="other")
        self.service.page("/marco-2", html_page("marco 2", """
          report('frame-moved', location.href);
          setTimeout(() => { location.href = 'http://another.invalid/'; }, 100);
          setTimeout(() => { location.href = 'mailto:a@b.example'; }, 300);
        """, control=False), site="other")
        self.service.page("/marco-redirigido", html_page("", "report('frame-redirected', location.href)", control=False),
                          site="other")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/marco'></iframe>\");")
        # A frame redirected to yet another address loads that address in place too.
        redirect = f"{APP_ORIGIN}/redirect?to={OTHER_ORIGIN}/marco-redirigido"
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{redirect}'></iframe>\");")
        self.assertEqual(self.service.report("frame-loaded"), f"{OTHER_ORIGIN}/marco")
        self.assertEqual(self.service.report("frame-moved"), f"{OTHER_ORIGIN}/marco-2")
        self.assertEqual(self.service.report("frame-redirected"), f"{OTHER_ORIGIN}/marco-redirigido")
        self.settle(1.5)
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual(self.desktop.notifications(), [])
        # The iframe's own requests carried the iframe destination: they were never the window's.
        dests = {r["headers"].get("sec-fetch-dest") for r in self.service.requests_to("other", "/marco")}
        self.assertEqual(dests, {"iframe"})
        self.assert_page_kept(self.token)

    def test_top_navigation_from_an_iframe_is_caught(self):
        self.service.page("/arriba", html_page(cover_link(f"{OTHER_ORIGIN}/desde-iframe?top=1", target="_top"),
                                               "report('frame-ready')", control=False), site="other")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/arriba' "
                    "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'></iframe>\");")
        self.service.report("frame-ready")
        self.program.click(*CENTRE)
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/desde-iframe?top=1"])
        self.assert_nothing_reached_other("/desde-iframe")
        self.assert_page_kept(self.token)

    OTHER_SCHEMES = ["'mailto:alguien@example.com'", "'file:///etc/hostname'", "'data:text/html,<p>hola</p>'",
                     "'javascript:void(0)'", "'ftp://example.com/x'",
                     "URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}))",
                     "'quillane-shell-divert://forged/?http%3A%2F%2Fx.example%2F'"]

    def assert_other_schemes_denied(self):
        for target in self.OTHER_SCHEMES:
            with self.subTest(target):
                self.run_js(f"try {{ location.href = {target}; }} catch (e) {{}}")
                self.settle(0.8)
                self.assertEqual(self.desktop.browser_opens(), [])
                self.assert_page_kept(self.token)

    def test_other_schemes_are_denied_and_open_nothing(self):
        self.assert_other_schemes_denied()

    def test_other_schemes_are_denied_on_a_page_with_frames(self):
        self.service.page("/marco-quieto", html_page("", "report('still-frame', location.href)", control=False),
                          site="other")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/marco-quieto'></iframe>\");")
        self.service.report("still-frame")
        self.assert_other_schemes_denied()

    def test_about_blank_is_allowed(self):
        self.run_js("location.href = 'about:blank';")
        # Leaving the page shows the navigation went ahead.
        wait_for(lambda: self.service.reports_named("pagehide"), 10, what="the page to be left")
        self.assertEqual(self.desktop.browser_opens(), [])

    def test_new_window_requests_never_open_a_window(self):
        cases = [
            # (name, cover link or button, browser addresses expected, whether the window moves on)
            ("target=_blank outside", cover_link(f"{OTHER_ORIGIN}/nueva?v=1", target="_blank"),
             [f"{OTHER_ORIGIN}/nueva?v=1"], False),
            ("window.open outside", cover_link(None, onclick=f"window.open('{OTHER_ORIGIN}/abierta#x'); return false;"),
             [f"{OTHER_ORIGIN}/abierta#x"], False),
            ("window.open of another scheme", cover_link(None, onclick="window.open('mailto:a@b.example'); return false;"),
             [], False),
            ("target=_blank on the application host", cover_link("/en-la-ventana", target="_blank"), [], True),
        ]
        self.service.page("/en-la-ventana", html_page("in the window"))
        for name, link, expected, moves in cases:
            with self.subTest(name):
                self.desktop.clear_records()
                self.service.clear_reports()
                self.run_js(f"document.body.innerHTML = {link!r}; report('armed');")
                self.service.report("armed")
                self.program.click(*CENTRE)
                if moves:
                    arrived = self.service.report("ready", 15)
                    self.assertEqual(arrived["href"], f"{APP_ORIGIN}/en-la-ventana")
                    self.assertEqual(self.desktop.browser_opens(), [])
                else:
                    self.assertEqual(self.browser_opens(len(expected)) if expected else (self.settle(1) or []),
                                     expected)
                    self.assert_page_kept(self.token)
                windows = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid",
                                         str(self.program.process.pid), "--name", ".")
                self.assertEqual(len(windows.split()), 1)


if __name__ == "__main__":
    unittest.main()
