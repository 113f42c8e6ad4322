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
            # (name, script, address the browser gets, path that must never be requested). The
            # redirect follows an allowed navigation, which asks the page whether it may be left.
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
                # A press on the page for each: without one, a page hands over one address at most.
                self.program.click(*CENTRE)
                self.run_js(script)
                self.assertEqual(self.browser_opens(1), [expected])
                if path:
                    self.assert_nothing_reached_other(path)
                self.assertEqual(self.service.requests_to("app", "/servidor"), [])
                self.assert_page_kept(self.token, asked_to_leave=name == "redirect of the top document")

    # How the top document can be sent to an outside address: (name, script, address the browser gets).
    REFUSED = [
        ("link", f"document.body.insertAdjacentHTML('beforeend', \"<a id=fuera href='{OTHER_ORIGIN}/enlace?a=1'>x</a>\");"
                 "document.getElementById('fuera').click();", f"{OTHER_ORIGIN}/enlace?a=1"),
        ("location assignment", f"location.href = '{OTHER_ORIGIN}/asignada#f';", f"{OTHER_ORIGIN}/asignada#f"),
        ("form", f"document.body.insertAdjacentHTML('beforeend', \"<form id=f action='{OTHER_ORIGIN}/formulario'>"
                 "<input name=q value=1></form>\"); document.getElementById('f').submit();",
         f"{OTHER_ORIGIN}/formulario?q=1"),
        ("meta refresh", "const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                         f"m.content = '0; url={OTHER_ORIGIN}/refresco'; document.head.appendChild(m);",
         f"{OTHER_ORIGIN}/refresco"),
    ]

    def test_requests_in_flight_survive_a_refused_navigation_with_or_without_frames(self):
        # The refusal comes before any load of the top document starts: the page is not asked
        # whether it may be left, and its requests in flight complete.
        for frames in self.without_then_with_a_frame():
            for name, script, expected in self.REFUSED:
                with self.subTest(frames=frames, navigation=name):
                    self.desktop.clear_records()
                    self.service.clear_reports()
                    self.program.click(*CENTRE)
                    self.run_js(f"""
                      fetch('/slow?s=1.5').then(r => r.text()).then(t => report('slow', t), e => report('slow', 'failed: ' + e));
                      setTimeout(() => {{ {script} }}, 200);
                    """)
                    self.assertEqual(self.service.report("slow", 15), "slow")
                    self.assertEqual(self.browser_opens(1), [expected])
                    self.assert_page_kept(self.token)

    # The top document's own ways to a bridge address: (name, script, title and body shown).
    # Each is decoded and cut as the page script's requests are, and the page stays.
    BRIDGE = [
        ("link", "document.body.insertAdjacentHTML('beforeend', \"<a id=b href='quillane-notify://show?title=enlace&body=uno%20dos'>x</a>\");"
                 "document.getElementById('b').click();", ("enlace", "uno dos")),
        ("location assignment", "location.href = 'quillane-notify://show?title=asignada+con+m%C3%A1s&body=100%';",
         ("asignada con más", "100%")),
        ("location.replace", "location.replace('quillane-notify://show?title=' + 't'.repeat(130) + '&body=' + 'b'.repeat(401));",
         ("t" * 120, "b" * 400)),
        ("form with GET", "document.body.insertAdjacentHTML('beforeend', \"<form id=f action='quillane-notify://show'>"
                          "<input name=title value='formulario'><input name=body value='dos palabras'></form>\");"
                          "document.getElementById('f').submit();", ("formulario", "dos palabras")),
        ("meta refresh", "const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                         "m.content = '0; url=quillane-notify://otro/camino?title=%20&body=refresco#title=no';"
                         "document.head.appendChild(m);", ("Montavel Quillane", "refresco")),
    ]

    def test_the_top_documents_own_bridge_addresses_notify(self):
        for frames in self.without_then_with_a_frame():
            for name, script, shown in self.BRIDGE:
                with self.subTest(frames=frames, navigation=name):
                    self.desktop.clear_records()
                    self.run_js(script)
                    wait_for(lambda: self.desktop.notifications(), 10, what="the notification")
                    self.settle()
                    self.assertEqual([(n["title"], n["body"]) for n in self.desktop.notifications()], [shown])
                    self.assertEqual(self.desktop.browser_opens(), [])
                    # The engine starts a load of the top document for these, so the page is
                    # asked whether it may be left; it never is.
                    self.assert_page_kept(self.token, asked_to_leave=True)
        # None of them used up the page's one hand-off without a gesture.
        self.desktop.clear_records()
        self.run_js(f"location.href = '{OTHER_ORIGIN}/despues';")
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/despues"])
        # A click on a link to one notifies too.
        self.desktop.clear_records()
        self.run_js(f"document.body.innerHTML = {cover_link('quillane-notify://show?title=clic')!r}; report('armed');")
        self.service.report("armed")
        self.program.click(*CENTRE)
        wait_for(lambda: self.desktop.notifications(), 10, what="the clicked link's notification")
        self.assertEqual([n["title"] for n in self.desktop.notifications()], ["clic"])
        self.assert_page_kept(self.token, asked_to_leave=True)

    def test_a_frames_own_link_to_a_bridge_address_never_notifies(self):
        # A frame of another origin that goes to a bridge address, clicked or not, shows nothing.
        self.service.page("/marco-aviso", html_page(cover_link("quillane-notify://show?title=desde-marco"),
                                                    "report('frame-ready'); setTimeout(() => { location.href = "
                                                    "'quillane-notify://show?title=sin-clic'; }, 300);",
                                                    control=False), site="other")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/marco-aviso' "
                    "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'></iframe>\");")
        self.service.report("frame-ready")
        self.settle(1.0)
        self.program.click(*CENTRE)
        self.settle(1.5)
        self.assertEqual(self.desktop.notifications(), [])
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assert_page_kept(self.token)

    # Where a redirect of the application host can lead, and what the window then shows:
    # "kept": the same document, never left; "restored": the same document, which the engine
    # left for an empty page when it refused the redirect by itself, brought back from its page
    # cache; "reloaded": the engine ends the page's process on such a redirect, and the window
    # starts again on the application address. A bridge address is the top document's like any
    # other: it notifies.
    REDIRECTS = [
        ("mailto:alguien@example.com", "kept", []),
        ("quillane-notify://show?title=redirigido", "kept", ["redirigido"]),
        ("otro-esquema://x", "kept", []),
        ("blob:http://127.0.0.1/0", "kept", []),
        ("data:text/html,<p>fuera</p>", "restored", []),
        ("file:///etc/hostname", "reloaded", []),
    ]

    def test_redirects_to_other_schemes_are_denied(self):
        # Whatever a redirect of the application host reaches is decided like any top-level
        # navigation: denied, nothing opened, and the window keeps its page where the engine lets it.
        for target, outcome, notified in self.REDIRECTS:
            with self.subTest(target):
                self.service.clear_reports()
                self.desktop.clear_records()
                before = len(self.service.requests_to("app", "/redirect"))
                self.run_js(f"location.href = '/redirect?to=' + encodeURIComponent({target!r});")
                wait_for(lambda: len(self.service.requests_to("app", "/redirect")) > before, 10, what="the redirect")
                if outcome == "reloaded":
                    back = self.service.report("ready", 30)
                    self.assertEqual(back["href"], f"{APP_ORIGIN}/?qx_client=desktop")
                    self.token = back["token"]
                self.settle(1.0)
                self.assertEqual(self.desktop.browser_opens(), [])
                self.assertEqual([n["title"] for n in self.desktop.notifications()], notified)
                self.run_js("report('still-here', {token: documentToken, href: location.href});")
                still = self.service.report("still-here", 10)
                self.assertEqual(still["token"], self.token)
                if outcome == "kept":
                    # An allowed navigation did start, so the page was asked whether it may be
                    # left; it never was.
                    self.assertEqual(self.service.reports_named("pagehide"), [])

    def test_after_any_run_of_refused_navigations_the_window_ends_on_a_page_of_the_service(self):
        # One run of the program meets them all, in this order; after each, the window still
        # shows a page of the service (a white window takes no commands and reports nothing).
        steps = [
            ("an outside link", f"location.href = '{OTHER_ORIGIN}/fuera';"),
            *[(f"a {status} to an outside host",
               f"location.href = '/redirect?status={status}&to=' + encodeURIComponent('{OTHER_ORIGIN}/r{status}');")
              for status in (301, 307, 308)],
            *[(f"a 302 to {target.split(':')[0]}:", f"location.href = '/redirect?to=' + encodeURIComponent({target!r});")
              for target in ("javascript:alert(1)", "mailto:alguien@example.com", "blob:http://127.0.0.1/0",
                             "data:text/html,<p>fuera</p>", "file:///etc/hostname", "file:///etc/hostname", "file:///etc/passwd",
                             "data:text/html,<p>otra</p>")],
        ]
        for name, script in steps:
            with self.subTest(name):
                self.program.click(*CENTRE)
                self.service.clear_reports()
                self.run_js(script)
                self.settle(1.5)

                def on_a_page_of_the_service():
                    self.run_js("report('still-here', {href: location.href});")
                    try:
                        return self.service.report("still-here", 3)
                    except TimeoutError:
                        return None
                here = wait_for(on_a_page_of_the_service, 30, 0, f"a page of the service after {name}")
                self.assertTrue(here["href"].startswith(APP_ORIGIN + "/"), here)
        self.assertEqual(self.service.requests_to("other"), [])

    # Frames the page makes, of every scheme: (name, script that sets up the frame f, whether it
    # loads and reports). The frame's own script reports to the test service from any origin.
    FRAMES = [
        ("data:", "f.src = 'data:text/html,' + encodeURIComponent(marco);", True),
        ("blob:", "f.src = URL.createObjectURL(new Blob([marco], {type: 'text/html'}));", True),
        ("about:srcdoc", "f.srcdoc = marco;", True),
        ("another origin", f"f.src = '{OTHER_ORIGIN}/marco-ajeno?n=' + encodeURIComponent(nombre);", True),
        ("a bridge address", "f.src = 'quillane-notify://show?title=marco';", False),
        ("about:blank sent to a bridge address",
         "document.body.appendChild(f); f.contentWindow.location.href = 'quillane-notify://show?title=blanco';", False),
        ("about:blank sent to an outside address",
         f"document.body.appendChild(f); f.contentWindow.location.href = '{OTHER_ORIGIN}/marco-ajeno?n=' + encodeURIComponent(nombre);",
         True),
        # What no frame loads: a mail address, a file, any other scheme, also at the end of a redirect.
        ("mailto:", "f.src = 'mailto:alguien@example.com';", False),
        ("file:", "f.src = 'file:///etc/hostname';", False),
        ("another scheme", "f.src = 'otro-esquema://x';", False),
        ("a redirect to mailto:",
         f"f.src = '{OTHER_ORIGIN}/redirect?to=' + encodeURIComponent('mailto:a@b.example');", False),
    ]

    def fresh_document(self, n):
        self.service.clear_reports()
        self.run_js(f"location.href = '/?fresco={n}';")
        self.token = self.service.report("ready", 15)["token"]
        # The old document's pagehide beacon can come after the new document is ready on a busy
        # machine; it must not count against the new one.
        try:
            wait_for(lambda: self.service.reports_named("pagehide"), 10, what="the old document's pagehide")
        except TimeoutError:
            pass
        self.service.clear_reports()

    def test_frames_of_every_scheme_load_in_place_first_or_not(self):
        # Whether a frame is the document's first or comes after another, it loads in place and
        # never notifies or opens the browser.
        self.service.page("/marco-ajeno", html_page("", "report(new URLSearchParams(location.search).get('n'))",
                                                    control=False), site="other")
        for n, (name, setup, loads) in enumerate(self.FRAMES):
            for first in (True, False):
                with self.subTest(frame=name, first=first):
                    self.fresh_document(f"{n}-{first}")
                    self.desktop.clear_records()
                    if not first:
                        self.run_js(f"const otro = document.createElement('iframe'); otro.src = '{OTHER_ORIGIN}/marco-ajeno?n=antes';"
                                    "document.body.appendChild(otro);")
                        self.service.report("antes")
                    report = f"marco-{n}-{first}"
                    self.run_js(f"""
                      const nombre = {report!r};
                      const marco = "<script>fetch('{APP_ORIGIN}/report/" + nombre + "', {{method: 'POST', body: '1'}})<" + "/script>";
                      const f = document.createElement('iframe');
                      {setup}
                      if (!f.isConnected) document.body.appendChild(f);
                    """)
                    if loads:
                        self.service.report(report)
                    self.settle(1.0)
                    self.assertEqual(self.desktop.browser_opens(), [])
                    self.assertEqual(self.desktop.notifications(), [])
                    self.assert_page_kept(self.token)
        # The page's own notifications still go out with frames about.
        self.run_js("new Notification('la pagina');")
        wait_for(lambda: self.desktop.notifications(), 10, what="the page's notification")
        self.assertEqual([n["title"] for n in self.desktop.notifications()], ["la pagina"])
        # No frame used up the page's one address without a press.
        self.run_js(f"location.href = '{OTHER_ORIGIN}/tras-los-marcos';")
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/tras-los-marcos"])

    def test_one_address_per_click_without_holding_the_page(self):
        # window.open in a loop after one click: one address reaches the browser, and the loop
        # does not wait for it.
        loop = (f"const t0 = performance.now(); for (let i = 0; i < 200; i++) window.open('{OTHER_ORIGIN}/abierta?n=' + i);"
                "report('loop', performance.now() - t0); return false;")
        self.run_js(f"document.body.innerHTML = {cover_link(None, onclick=loop)!r}; report('armed');")
        self.service.report("armed")
        # Without a click nothing is opened at all.
        self.run_js(f"window.open('{OTHER_ORIGIN}/sin-gesto'); report('tried');")
        self.service.report("tried")
        self.program.click(*CENTRE)
        self.assertLess(self.service.report("loop"), 5000)
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/abierta?n=0"])
        self.settle(1.0)
        self.assertEqual(len(self.desktop.browser_opens()), 1)
        # The next click is another gesture, with one address of its own.
        self.service.clear_reports()
        self.program.click(*CENTRE)
        self.service.report("loop")
        self.assertEqual(self.browser_opens(2), [f"{OTHER_ORIGIN}/abierta?n=0"] * 2)
        self.assert_page_kept(self.token)

    def test_a_frames_new_windows_follow_the_windows_rule(self):
        # A frame of another origin covering the page opens windows after one click: no window
        # opens, one address reaches the browser, and an address of the application loads in
        # the window itself.
        loop = (f"for (let i = 0; i < 20; i++) window.open('{OTHER_ORIGIN}/desde-marco?n=' + i);"
                f"window.open('{APP_ORIGIN}/en-la-ventana'); return false;")
        self.service.page("/marco-ventanas", html_page(cover_link(None, onclick=loop), "report('frame-ready')",
                                                       control=False), site="other")
        self.service.page("/en-la-ventana", html_page("in the window"))
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/marco-ventanas' "
                    "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'></iframe>\");")
        self.service.report("frame-ready")
        self.service.clear_reports()
        self.program.click(*CENTRE)
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/desde-marco?n=0"])
        arrived = self.service.report("ready", 15)
        self.assertEqual(arrived["href"], f"{APP_ORIGIN}/en-la-ventana")
        self.settle(1.0)
        self.assertEqual(len(self.desktop.browser_opens()), 1)
        self.assert_nothing_reached_other("/desde-marco")
        windows = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(self.program.process.pid),
                                 "--name", ".")
        self.assertEqual(len(windows.split()), 1)

    def test_without_a_press_a_page_hands_one_address_to_the_browser(self):
        # A page that sends itself elsewhere again and again, by script or through its server's
        # redirects, opens the browser once; the next needs a press on the page. Its own pages
        # and its notifications go on meanwhile.
        floods = [
            ("location", f"location.href = '{OTHER_ORIGIN}/otra-vez?n=' + n;", f"{OTHER_ORIGIN}/otra-vez?n="),
            ("redirect", f"location.href = '/redirect?to=' + encodeURIComponent('{OTHER_ORIGIN}/redirigida?n=' + n);",
             f"{OTHER_ORIGIN}/redirigida?n="),
        ]
        for name, step, prefix in floods:
            with self.subTest(name):
                self.desktop.clear_records()
                if name == "redirect":
                    # The page's first one went with the other flood: a press gives it another.
                    self.program.click(*CENTRE)
                self.run_js(f"let n = 0; window.inundar = setInterval(() => {{ n++; {step} }}, 250);")
                wait_for(lambda: self.desktop.browser_opens(), 10, what="the first opening")
                self.settle(2.5)
                opened = [entry["url"] for entry in self.desktop.browser_opens()]
                self.assertEqual(len(opened), 1, opened)
                self.assertTrue(opened[0].startswith(prefix), opened)
                self.run_js("new Notification('sigue');")
                wait_for(lambda: self.desktop.notifications(), 10, what="the page's notification")
                # A press lets one more through, and only one.
                self.program.click(*CENTRE)
                wait_for(lambda: len(self.desktop.browser_opens()) >= 2, 10, what="the opening after the press")
                self.settle(2.0)
                self.assertEqual(len(self.desktop.browser_opens()), 2, self.desktop.browser_opens())
                self.run_js("clearInterval(window.inundar);")
                self.assert_page_kept(self.token, asked_to_leave=name == "redirect")

    def test_the_diagnostic_log_has_a_line_per_decision_only_when_asked_for(self):
        def decisions(program, path):
            return [line for line in program.stderr().splitlines() if " navigation " in line and path in line]

        # Started without the variable, the program writes no line of the log.
        self.program.click(*CENTRE)
        self.run_js(f"location.href = '{OTHER_ORIGIN}/sin-registro';")
        self.assertEqual(self.browser_opens(1), [f"{OTHER_ORIGIN}/sin-registro"])
        self.assertEqual(decisions(self.program, "/"), [])
        self.assertEqual(self.program.close(), 0)

        self.program, _ = self.home(env={"QUILLANE_LOG": "1"})
        self.desktop.clear_records()
        self.program.click(*CENTRE)
        # The query and the fragment may hold the user's secrets: the line says only how long they were.
        address = f"{OTHER_ORIGIN}/registro?code=SplxlOBeZQ#access_token=2YotnFZF"
        self.run_js(f"location.href = '{address}';")
        self.assertEqual(self.browser_opens(1), [address])
        wait_for(lambda: decisions(self.program, "/registro"), 5, what="the decision's line")
        [line] = decisions(self.program, "/registro")
        self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z navigation ")
        self.assertIn(f'place="top" redirect="no" new_window="no" gesture="yes" policy="open_outside" answer="cancel" '
                      f'hand_off="-" address="{OTHER_ORIGIN}/registro" length="{len(address)}" query_bytes="15" '
                      f'fragment_bytes="21"', line)
        self.assertNotIn("SplxlOBeZQ", self.program.stderr())
        self.assertNotIn("2YotnFZF", self.program.stderr())
        # The same again without a press: the gesture rule refuses it, and the line says so.
        self.run_js(f"location.href = '{OTHER_ORIGIN}/otra-sin-pulsar';")
        wait_for(lambda: decisions(self.program, "/otra-sin-pulsar"), 5, what="the refused hand-off's line")
        [refused] = decisions(self.program, "/otra-sin-pulsar")
        self.assertIn('answer="cancel" hand_off="refused_by_gesture_rule"', refused)
        self.assertEqual(len(self.desktop.browser_opens()), 1)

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
        # The top document did not start this one, so it is stopped only once its load has
        # started: the page is asked whether it may be left, and stays.
        self.assert_page_kept(self.token, asked_to_leave=True)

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
