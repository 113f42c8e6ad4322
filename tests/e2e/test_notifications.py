"""Notifications from pages reach the desktop under the application's identity."""

import time
import unittest

from harness import APP_ID, OTHER_ORIGIN, ProgramTestCase, html_page, wait_for

ASTRAL = "\U0001F600"


class NotificationTest(ProgramTestCase):

    def notifications(self, count, timeout=15):
        wait_for(lambda: len(self.desktop.notifications()) >= count, timeout, what=f"{count} notification(s)")
        self.settle()
        return self.desktop.notifications()

    def test_identity_default_title_and_limits(self):
        program, ready = self.home()
        self.run_js("""
          new Notification('Hola', {body: 'Nuevo mensaje'});
          new Notification();
          new Notification('  \\u00a0\\t', {body: 5});
          new Notification(0, null);
          new Notification('""" + ASTRAL * 121 + """', {body: 'b'.repeat(401)});
          new Notification('""" + "t" * 120 + """', {body: 'ünï 100% a+b'});
        """)
        shown = self.notifications(6)
        self.assertEqual([(n["title"], n["body"]) for n in shown], [
            ("Hola", "Nuevo mensaje"),
            ("Montavel Quillane", ""),
            ("Montavel Quillane", "5"),
            ("0", ""),
            (ASTRAL * 120, "b" * 400),
            ("t" * 120, "ünï 100% a+b"),
        ])
        for n in shown:
            self.assertEqual(n["app_name"], "Quillane")
            self.assertEqual(n["desktop_entry"], APP_ID)
        # The page never left its document.
        self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)

    def test_burst_keeps_order_and_spacing(self):
        program, ready = self.home()
        # A first notification sets up the way to the server; the burst then measures the page's pace.
        self.run_js("new Notification('primero');")
        self.notifications(1)
        self.desktop.clear_records()
        self.run_js("for (let i = 1; i <= 5; i++) new Notification('aviso ' + i, {body: 'n' + i});")
        shown = self.notifications(5)
        self.assertEqual([n["title"] for n in shown], [f"aviso {i}" for i in range(1, 6)])
        gaps = [b["time"] - a["time"] for a, b in zip(shown, shown[1:])]
        # The page sends them 250 ms apart; on a busy machine one may arrive a little late and
        # the next one a little closer, but never together, and the whole burst takes its time.
        for gap in gaps:
            self.assertGreaterEqual(gap, 0.15, gaps)
        self.assertGreaterEqual(shown[-1]["time"] - shown[0]["time"], 4 * 0.25 - 0.05, gaps)
        self.assert_page_kept(ready["token"])
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual(program.close(), 0)

    def test_requests_in_flight_survive_a_notification_with_or_without_frames(self):
        # A notification is not a navigation of the page: it is never asked whether it may be
        # left (this one would refuse), and its requests in flight complete.
        program, ready = self.home(script="addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'sin guardar'; });")
        for frames in self.without_then_with_a_frame():
            with self.subTest(frames):
                self.desktop.clear_records()
                self.service.clear_reports()
                self.run_js("""
                  fetch('/slow?s=1.5').then(r => r.text()).then(t => report('slow', t), e => report('slow', 'failed: ' + e));
                  setTimeout(() => new Notification('mientras tanto'), 200);
                """)
                self.assertEqual(self.service.report("slow", 10), "slow")
                self.assertEqual([n["title"] for n in self.notifications(1)], ["mientras tanto"])
                self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)

    def test_a_very_large_notification_arrives_cut_to_the_limits(self):
        # A megabyte of title and one of body, with or without a frame in the page.
        program, ready = self.home()
        for frames in self.without_then_with_a_frame():
            with self.subTest(frames):
                self.desktop.clear_records()
                self.run_js("new Notification('\u00e9'.repeat(1 << 19), {body: '\\u{1F600}'.repeat(1 << 18)});")
                shown = self.notifications(1, timeout=30)
                self.assertEqual([(n["title"], n["body"]) for n in shown], [("\u00e9" * 120, ASTRAL * 400)])
                self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)

    def test_frames_cannot_notify(self):
        # An iframe of another origin addressing the bridge itself is not the window's page.
        self.service.page("/frame", html_page("frame", """
          setTimeout(() => { location.href = 'quillane-notify://show?title=desde-iframe'; }, 100);
          setTimeout(() => report('frame-tried'), 800);
        """, control=False), site="other")
        program, _ = self.home(f"<iframe src='{OTHER_ORIGIN}/frame'></iframe>")
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='/same-frame'></iframe>\");")
        self.service.page("/same-frame", html_page("same", "location.href = 'quillane-notify://show?title=mismo-origen';",
                                                   control=False))
        self.settle(2)
        self.run_js("new Notification('despues');")
        shown = self.notifications(1)
        self.assertEqual([n["title"] for n in shown], ["despues"])
        self.assertEqual(self.desktop.browser_opens(), [])
        self.assertEqual(program.close(), 0)

    def test_constructor_called_without_new(self):
        program, ready = self.home()
        self.run_js("""
          const calls = [() => window.Notification('metodo'), () => Notification('suelta'),
                         () => Notification.call(window, 'call'), () => Notification.apply({}, ['apply'])];
          const errors = calls.map(call => { try { call(); return 'no error'; } catch (e) { return e.name; } });
          report('without-new', {errors, fields: ['title', 'body', 'tag', 'onclick', 'onclose', 'onerror', 'onshow']
                                   .filter(name => Object.prototype.hasOwnProperty.call(window, name) &&
                                                   window[name] !== null && typeof window[name] !== 'function')});
          new Notification('con new');
        """)
        outcome = self.service.report("without-new")
        self.assertEqual(outcome["errors"], ["TypeError"] * 4)
        self.assertEqual(outcome["fields"], [])
        self.assertEqual([n["title"] for n in self.notifications(1)], ["con new"])
        self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)

    def test_nul_characters_are_replaced_not_cut(self):
        program, _ = self.home()
        self.run_js(r"""
          new Notification('a\u0000b', {body: 'x\u0000y\u0000'});
          new Notification('\u0000');
          new Notification('', {body: '\u0000'});
        """)
        shown = self.notifications(3)
        self.assertEqual([(n["title"], n["body"]) for n in shown], [
            ("a\ufffdb", "x\ufffdy\ufffd"),
            # Not white space, so not the default title.
            ("\ufffd", ""),
            ("Montavel Quillane", "\ufffd"),
        ])
        self.assertEqual(program.close(), 0)

    MARKUP = "<b>negrita</b> & <a href='https://x.example/'>enlace</a> <img src='https://x.example/i.png'>"

    def test_body_markup_is_escaped_for_servers_that_read_it(self):
        # A server without markup gets the text as it stands; once one that reads markup takes
        # its place, the same text arrives escaped. The title is never markup.
        program, _ = self.home()
        self.run_js(f"new Notification('<i>titulo</i>', {{body: {self.MARKUP!r}}});")
        self.assertEqual([(n["title"], n["body"]) for n in self.notifications(1)],
                         [("<i>titulo</i>", self.MARKUP)])
        self.desktop.stop_notifier()
        self.desktop.clear_records()
        self.desktop.start_notifier(markup=True)
        self.addCleanup(self.restart_plain_notifier)
        self.run_js(f"new Notification('<i>titulo</i>', {{body: {self.MARKUP!r}}});")
        escaped = ("&lt;b&gt;negrita&lt;/b&gt; &amp; &lt;a href='https://x.example/'&gt;enlace&lt;/a&gt; "
                   "&lt;img src='https://x.example/i.png'&gt;")
        self.assertEqual([(n["title"], n["body"]) for n in self.notifications(1)], [("<i>titulo</i>", escaped)])
        self.assertEqual(program.close(), 0)

    def restart_plain_notifier(self):
        self.desktop.stop_notifier()
        self.desktop.start_notifier()

    def test_without_a_notification_server_nothing_is_printed(self):
        self.desktop.stop_notifier()
        self.addCleanup(self.desktop.start_notifier)
        program, ready = self.home()
        self.run_js("new Notification('nadie escucha'); new Notification('otra vez');")
        self.settle(1.5)
        self.assert_page_kept(ready["token"])
        # Read before closing: the web view's own teardown may have words of its own.
        self.assertEqual(program.stderr(), "")
        self.assertEqual(program.close(), 0)

    def test_the_diagnostic_log_tells_each_notifications_fate_never_its_text(self):
        program, ready = self.home(env={"QUILLANE_LOG": "1"})

        def fates():
            return [line.split(" notification ", 1)[1] for line in program.stderr().splitlines()
                    if " notification " in line]

        self.run_js("new Notification('Hola', {body: 'Mensaje secreto'});")
        self.notifications(1)
        wait_for(fates, 5, what="the shown notification's line")
        self.assertEqual(fates(), ['outcome="shown" title_bytes="4" body_bytes="15" error="-"'])
        # With the server gone, the bus's error is written in its place.
        self.desktop.stop_notifier()
        self.addCleanup(self.desktop.start_notifier)
        self.run_js("new Notification('Hola otra vez', {body: 'Otro secreto'});")
        wait_for(lambda: len(fates()) == 2, 10, what="the failed notification's line")
        self.assertRegex(fates()[1], r'^outcome="failed" title_bytes="13" body_bytes="12" error=".+"$')
        self.assertNotIn("secreto", program.stderr())
        self.assertNotIn("Hola", program.stderr())
        self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)

    def test_click_on_a_notification_raises_the_window(self):
        program, _ = self.home()
        wid = program.window()
        self.run_js("new Notification('abre');")
        shown = self.notifications(1)
        self.assertEqual(shown[0]["actions"][:1], ["default"])
        cover_id = self.cover_window(wid)
        self.desktop.click_notification(shown[0]["id"])
        wait_for(lambda: self.stacking(wid, cover_id) == "above", 10, 0.1, "the window raised")
        self.assertEqual(program.close(), 0)

    def test_a_closed_notification_leads_nowhere(self):
        program, _ = self.home()
        wid = program.window()
        self.run_js("new Notification('cerrada');")
        shown = self.notifications(1)
        self.desktop.close_notification(shown[0]["id"])
        cover_id = self.cover_window(wid)
        self.desktop.click_notification(shown[0]["id"])
        time.sleep(1.0)
        self.assertEqual(self.stacking(wid, cover_id), "below")
        self.assertEqual(program.close(), 0)



class ServiceWorkerNotificationTest(ProgramTestCase):
    """registration.showNotification, for a service worker registered on the test service."""

    WORKER = (b"self.addEventListener('install', () => self.skipWaiting());\n"
              b"self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));\n")

    def test_the_registration_notifies_through_the_bridge(self):
        self.service.page("/trabajador.js", self.WORKER, headers={"Content-Type": "text/javascript"})
        program, ready = self.home()
        self.run_js("""
          const registered = await navigator.serviceWorker.register('/trabajador.js');
          const registration = await navigator.serviceWorker.ready;
          const shown = await registration.showNotification('Desde el registro', {body: 'Hola de nuevo'});
          await registered.showNotification('Segunda', {body: 'b'.repeat(401), tag: 't'});
          const open = await registration.getNotifications();
          let refused = 'resolved';
          try { await registration.showNotification(); } catch (e) { refused = e.name; }
          report('shown', {shown: shown === undefined, open: Array.isArray(open) && open.length, refused});
        """)
        self.assertEqual(self.service.report("shown"), {"shown": True, "open": 0, "refused": "TypeError"})
        wait_for(lambda: len(self.desktop.notifications()) >= 2, 15, what="2 notifications")
        self.settle()
        shown = self.desktop.notifications()
        # The page script's limits and spacing, as for new Notification.
        self.assertEqual([(n["title"], n["body"]) for n in shown],
                         [("Desde el registro", "Hola de nuevo"), ("Segunda", "b" * 400)])
        self.assertGreaterEqual(shown[1]["time"] - shown[0]["time"], 0.15)
        for n in shown:
            self.assertEqual(n["desktop_entry"], APP_ID)
        self.assert_page_kept(ready["token"])
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
