"""The window, startup and its failures, the profile and the single instance."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import APP_ID, BIN_DIR, HERE, OTHER_ORIGIN, TITLE, ProgramTestCase, html_page, stop_process, wait_for

DESCRIPTOR_KEYS = ["clientVersion", "deviceFingerprint", "deviceName", "installId", "machineGuidHash",
                   "osVersion", "windowsUser"]

# Runs first in the page's <head>: what the bootstrap left before any page script.
INSPECT_GLOBALS = """
(function () {
  'use strict';
  const d = window.__QUILLANE_DESKTOP__;
  const desc = Object.getOwnPropertyDescriptor(window, '__QUILLANE_DESKTOP__') || {};
  let strictAssignThrows = false;
  try { window.__QUILLANE_DESKTOP__ = 1; } catch (e) { strictAssignThrows = e instanceof TypeError; }
  let fieldChangeThrows = false;
  try { d.deviceName = 'x'; } catch (e) { fieldChangeThrows = e instanceof TypeError; }
  const deleted = (function () { try { return delete window.__QUILLANE_DESKTOP__; } catch (e) { return 'threw'; } })();
  window.inspected = {
    keys: d ? Object.keys(d) : null,
    descriptor: d ? JSON.parse(JSON.stringify(d)) : null,
    frozen: Object.isFrozen(d),
    writable: desc.writable, configurable: desc.configurable, enumerable: desc.enumerable,
    listed: Object.keys(window).includes('__QUILLANE_DESKTOP__'),
    strictAssignThrows, fieldChangeThrows, deleted,
    sameAfter: window.__QUILLANE_DESKTOP__ === d,
    notificationName: window.Notification && window.Notification.name,
    permission: window.Notification && window.Notification.permission,
    query: location.search,
  };
})();
"""


class WindowTest(ProgramTestCase):

    def test_title_size_minimum_and_centring(self):
        program, ready = self.home()
        wid = program.window()
        # The Xvfb screen is 1920 by 1080 and has no window manager: the content is the window.
        self.assertEqual(program.geometry(), {"x": (1920 - 1280) // 2, "y": (1080 - 832) // 2,
                                              "width": 1280, "height": 832})
        hints = self.desktop.x("xprop", "-id", str(wid), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 960 by 600", hints)
        self.assertNotIn("maximum size", hints)
        name = self.desktop.x("xprop", "-id", str(wid), "_NET_WM_NAME")
        self.assertIn(f'"{TITLE}"', name)
        # The first page is the application address with its query unchanged.
        first = self.service.requests_to("app", "/")[0]
        self.assertEqual(first["query"], "qx_client=desktop")
        self.assertEqual(ready["href"], f"http://127.0.0.1:{ready['href'].split(':')[2].split('/')[0]}/?qx_client=desktop")
        # Only one top-level window.
        windows = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid), "--name", ".")
        self.assertEqual(len(windows.split()), 1)
        self.assertEqual(program.close(), 0)
        self.assertNotIn("CRITICAL", program.stderr())

    def test_descriptor_and_globals_in_every_page(self):
        head = f"<script>{INSPECT_GLOBALS}</script>"
        self.service.page("/", html_page("home", "report('globals', window.inspected)", head=head))
        self.service.page("/second", html_page("second", "report('globals-second', window.inspected)", head=head))
        program = self.launch(env={"COMPUTERNAME": "PC-PRUEBA", "USERNAME": "probador"})
        seen = self.service.report("globals", 30)
        self.assertEqual(seen["keys"], DESCRIPTOR_KEYS)
        self.assertEqual(seen["descriptor"]["clientVersion"], "1.0.0")
        self.assertEqual(seen["descriptor"]["deviceName"], "PC-PRUEBA")
        self.assertEqual(seen["descriptor"]["windowsUser"], "probador")
        self.assertTrue(seen["frozen"])
        self.assertEqual((seen["writable"], seen["configurable"], seen["enumerable"]), (False, False, False))
        self.assertFalse(seen["listed"])
        self.assertTrue(seen["strictAssignThrows"])
        self.assertTrue(seen["fieldChangeThrows"])
        self.assertNotEqual(seen["deleted"], True)
        self.assertTrue(seen["sameAfter"])
        self.assertEqual(seen["notificationName"], "AvisoNativo")
        self.assertEqual(seen["permission"], "granted")
        self.assertEqual(seen["query"], "?qx_client=desktop")
        # A later page of the window gets the same descriptor, again before its own scripts.
        self.service.report("ready")
        self.run_js("location.href = '/second';")
        second = self.service.report("globals-second", 15)
        self.assertEqual(second["descriptor"], seen["descriptor"])
        self.assertTrue(second["frozen"])
        self.assertEqual(second["notificationName"], "AvisoNativo")
        self.assertEqual(program.close(), 0)

    def test_iframe_of_another_origin_gets_no_descriptor(self):
        # The script is for the top-level frame only.
        self.service.page("/frame", html_page("frame", "report('frame-globals', {d: typeof window.__QUILLANE_DESKTOP__})",
                                              control=False), site="other")
        program, _ = self.home()
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/frame'></iframe>\");")
        self.assertEqual(self.service.report("frame-globals"), {"d": "undefined"})
        self.assertEqual(program.close(), 0)

    def test_profile_survives_restart(self):
        page = html_page("", """
          const before = {local: localStorage.getItem('k'), cookie: document.cookie};
          localStorage.setItem('k', 'guardado');
          document.cookie = 'sesion=abc; max-age=86400; path=/';
          report('profile', before);
        """)
        self.service.page("/", page)
        first = self.launch()
        self.assertEqual(self.service.report("profile", 30), {"local": None, "cookie": ""})
        first.window()
        self.assertEqual(first.close(), 0)
        self.assertTrue(os.path.isdir(os.path.join(self.desktop.data, APP_ID)))
        self.service.reset()
        self.service.page("/", page)
        second = self.launch()
        seen = self.service.report("profile", 30)
        self.assertEqual(seen["local"], "guardado")
        self.assertIn("sesion=abc", seen["cookie"])
        second.window()
        self.assertEqual(second.close(), 0)

    def test_second_launch_raises_the_first(self):
        first, _ = self.home()
        wid = first.window()
        cover_id = self.cover_window(wid)
        second = self.launch()
        self.assertEqual(second.wait(30), 0)
        wait_for(lambda: self.stacking(wid, cover_id) == "above", 10, 0.1, "the first window raised")
        self.assertIsNone(first.process.poll())
        self.assertEqual(first.close(), 0)

    def test_a_minimised_window_hides_the_page(self):
        # What the page sees is what a browser's minimised window shows it: hidden, with a
        # visibilitychange each way.
        watch = ("document.addEventListener('visibilitychange', function () {"
                 " report('visibility', {state: document.visibilityState, hidden: document.hidden}); });")
        program, _ = self.home(script=watch)
        wid = program.window()
        self.run_js("report('before', document.visibilityState)")
        self.assertEqual(self.service.report("before"), "visible")
        # This Xvfb has no window manager, so a request to iconify (xdotool windowminimize sends
        # WM_CHANGE_STATE to the root) reaches no one. What a window manager then does is what
        # is done here: it unmaps the window, which GTK takes for iconified.
        self.desktop.x("xdotool", "windowminimize", str(wid))
        self.settle()
        self.assertEqual(self.service.reports_named("visibility"), [])
        self.desktop.x("xdotool", "windowunmap", "--sync", str(wid))
        self.assertEqual(self.service.report("visibility"), {"state": "hidden", "hidden": True})
        self.service.clear_reports()
        self.desktop.x("xdotool", "windowmap", "--sync", str(wid))
        self.assertEqual(self.service.report("visibility"), {"state": "visible", "hidden": False})
        self.settle()
        self.assertEqual(len(self.service.reports_named("visibility")), 1)
        self.assertEqual(program.close(), 0)

    def test_failed_setup_ends_the_program(self):
        # A copy of the program away from its web process extension cannot build its window.
        lone = os.path.join(self.desktop.root, "lone", "quillane-e2e")
        os.makedirs(os.path.dirname(lone))
        shutil.copy(os.path.join(BIN_DIR, "quillane-e2e"), lone)
        done = subprocess.run([lone], env=self.desktop.env, capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL)
        self.assertNotEqual(done.returncode, 0)
        self.assertTrue(done.stderr.startswith("no se pudo crear la ventana de Quillane: "), done.stderr)
        self.assertEqual(self.desktop.x("xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$").split(), [])

    def test_a_bus_that_refuses_the_name_ends_the_program_with_its_message(self):
        # The toolkit's own start fails inside the application: the program still says so in
        # its words, with a failure status, and shows no window.
        config = os.path.join(self.desktop.root, "refusing-bus.conf")
        with open(os.path.join(HERE, "session.conf"), encoding="utf-8") as f:
            session = f.read()
        with open(config, "w", encoding="utf-8") as f:
            f.write(session.replace('<allow own="*"/>', f'<allow own="*"/><deny own="{APP_ID}"/>'))
        bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.stdout.close)
        self.addCleanup(stop_process, bus)
        address = bus.stdout.readline().strip()
        self.assertTrue(address.startswith("unix:"), address)
        env = dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS=address)
        done = subprocess.run([os.path.join(BIN_DIR, "quillane-e2e")], env=env, capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL)
        self.assertNotEqual(done.returncode, 0)
        self.assertTrue(done.stderr.startswith("error arrancando el envoltorio de Quillane: "), done.stderr)
        self.assertIn(APP_ID, done.stderr)
        self.assertEqual(self.desktop.x("xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$").split(), [])

    def test_a_killed_page_process_reloads_the_page_until_it_keeps_dying(self):
        program, ready = self.home()
        token = ready["token"]
        for death in (1, 2):
            with self.subTest(death=death):
                self.service.clear_reports()
                self.desktop.clear_records()
                victims = program.web_processes()
                self.assertTrue(victims)
                for pid in victims:
                    os.kill(pid, signal.SIGKILL)
                back = self.service.report("ready", 30)
                self.assertNotEqual(back["token"], token)
                self.assertTrue(back["href"].endswith("/?qx_client=desktop"), back["href"])
                token = back["token"]
                self.service.clear_reports()
                self.run_js(f"new Notification('de vuelta {death}');")
                wait_for(lambda: self.desktop.notifications(), 15, what="a notification from the reloaded page")
                self.assertEqual([n["title"] for n in self.desktop.notifications()], [f"de vuelta {death}"])
        # The third death within a minute is a loop: the window stops reloading and stays open.
        self.service.clear_reports()
        for pid in program.web_processes():
            os.kill(pid, signal.SIGKILL)
        self.settle(5)
        self.assertEqual(self.service.reports_named("ready"), [])
        self.assertIsNone(program.process.poll())
        self.assertEqual(program.close(), 0)

    def test_starts_without_a_session_bus(self):
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/quillane-no-bus"}
        self.service.page("/", html_page("", "new Notification('sin bus'); setTimeout(() => report('sent'), 600);"))
        program = self.launch(env=env)
        program.window()
        self.service.report("sent", 30)
        self.settle(0.5)
        self.assertEqual(self.desktop.notifications(), [])
        self.assertEqual(program.close(), 0)
        self.assertNotIn("CRITICAL", program.stderr())


class StartupFailureTest(unittest.TestCase):
    """The program stops before any window, with its message and a failure status."""

    CASES = [
        # (name, variant, environment changes, expected start of standard error)
        ("no display", "quillane-e2e", {"DISPLAY": None, "WAYLAND_DISPLAY": None},
         "error arrancando el envoltorio de Quillane: "),
        ("unparsable address", "quillane-e2e-bad-url", {}, "URL_APP debe ser una URL valida: "),
    ]

    def test_failures(self):
        for name, variant, changes, message in self.CASES:
            with self.subTest(name):
                env = dict(os.environ)
                for key, value in changes.items():
                    if value is None:
                        env.pop(key, None)
                    else:
                        env[key] = value
                started = time.monotonic()
                done = subprocess.run([os.path.join(BIN_DIR, variant)], env=env, capture_output=True, text=True,
                                      timeout=30, stdin=subprocess.DEVNULL)
                self.assertNotEqual(done.returncode, 0)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                self.assertGreater(len(done.stderr.strip()), len(message.strip()))
                self.assertLess(time.monotonic() - started, 20)


if __name__ == "__main__":
    unittest.main()
