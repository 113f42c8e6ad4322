"""End-to-end harness: the real program in a real window under Xvfb.

Each test module gets a Desktop (desktop.py): its own Xvfb display, throwaway HOME and XDG
folders, a recording notification server on the session bus (the tests run inside
dbus-run-session), and a recording default browser for http and https. A Service (service.py)
on 127.0.0.1 (the program's application host) and 127.0.0.2 (another origin) serves the pages
that drive each scenario; the pages report back to it. A Program (program.py) is one run of the
program on the desktop. Every wait is bounded. The test modules take all of it from here.
"""

import subprocess
import time
import unittest

import loopback
from desktop import (HERE, PYTHON, Desktop, accessible_names, accessible_nodes,  # noqa: F401
                     send_delete_window, stop_process)
from program import APP_ID, APP_NAME, BIN_DIR, INSPECTOR_PORT, TITLE, Program, declared_version, wait_for  # noqa: F401
from service import (API_ORIGIN, APP_ORIGIN, APP_PORT, CONTROL_JS, OTHER_ORIGIN, OTHER_PORT,  # noqa: F401
                     PROVIDER_ORIGIN, PROVIDER_PORT, REPORT_JS, Service, cover_link, html_page)

PORTS = (APP_PORT, OTHER_PORT, PROVIDER_PORT, INSPECTOR_PORT)


def check_ports():
    """Refuses ports the kernel may hand to an outgoing connection (loopback.py says why)."""
    loopback.check_ports("The end-to-end tests", PORTS, "QUILLANE_E2E_PORT")


# --- a base for the test modules ------------------------------------------------------------

class ProgramTestCase(unittest.TestCase):
    """One desktop and one service per test class; helpers to run the program on them."""

    desktop = None
    service = None
    accessibility = False  # True: the desktop has an accessibility bus (see accessible_nodes)

    @classmethod
    def setUpClass(cls):
        check_ports()
        cls.service = Service()
        try:
            cls.desktop = Desktop()
        except Exception:
            cls.service.close()
            raise
        if cls.accessibility:
            cls.desktop.start_accessibility()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        cls.service.close()

    def setUp(self):
        self.programs = []
        self.service.reset()
        self.desktop.clear_records()

    def tearDown(self):
        for program in self.programs:
            program.stop()

    def launch(self, variant="quillane-e2e", env=None, cwd=None):
        program = Program(self.desktop, variant, env, cwd)
        self.programs.append(program)
        return program

    def home(self, body="", script="", env=None, cwd=None):
        """Serves the application page and starts the program on it, ready to take commands."""
        self.service.page("/", html_page(body, script))
        program = self.launch(env=env, cwd=cwd)
        program.window()
        ready = self.service.report("ready", 30)
        self.service.clear_reports()
        return program, ready

    def run_js(self, js):
        self.service.command(js)

    def settle(self, seconds=0.6):
        """Time for anything that should not happen to show itself."""
        time.sleep(seconds)

    def browser_opens(self, count, timeout=10):
        """The addresses handed to the default browser, once exactly `count` have arrived."""
        wait_for(lambda: len(self.desktop.browser_opens()) >= count, timeout, what=f"{count} browser opening(s)")
        self.settle()
        return [entry["url"] for entry in self.desktop.browser_opens()]

    def stacking(self, wid, other):
        """Whether window wid is above or below the other among the root's children."""
        tree = self.desktop.x("xwininfo", "-root", "-children")
        order = [int(line.split()[0], 16) for line in tree.splitlines() if line.strip().startswith("0x")]
        if wid not in order or other not in order:
            return None
        # xwininfo lists the children from the top of the stack down.
        return "above" if order.index(wid) < order.index(other) else "below"

    def cover_window(self, wid):
        """Another program's window put over the window wid; stopped at tear-down."""
        cover = subprocess.Popen([PYTHON, "-c", (
            "import gi; gi.require_version('Gtk','3.0'); from gi.repository import Gtk;"
            "w=Gtk.Window(title='cover'); w.set_default_size(1900,1000); w.move(0,0); w.show_all();"
            "w.connect('destroy', Gtk.main_quit); Gtk.main()")], env=self.desktop.env)
        self.addCleanup(stop_process, cover)
        found = wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible", "--name", "^cover$").split(),
                         15, 0.1, "the covering window")
        cover_id = int(found[0])
        wait_for(lambda: self.stacking(wid, cover_id) == "below", 10, 0.1, "the cover on top")
        return cover_id

    def without_then_with_a_frame(self):
        """Yields twice for the page on the window: while it has no frame, then once it has one
        of another origin."""
        self.service.page("/marco-vecino", html_page("", "report('frame-here')", control=False), site="other")
        yield "no frame"
        self.run_js(f"document.body.insertAdjacentHTML('beforeend', \"<iframe src='{OTHER_ORIGIN}/marco-vecino'></iframe>\");")
        self.service.report("frame-here")
        yield "a frame of another origin"

    def assert_page_kept(self, token, asked_to_leave=False):
        """The window still shows the same document: it answers with its own token. Unless a
        load of the top document started, the page was not even asked whether it may be left."""
        self.run_js("report('still-here', {token: documentToken, href: location.href});")
        still = self.service.report("still-here", 10)
        self.assertEqual(still["token"], token)
        self.assertEqual(self.service.reports_named("pagehide"), [])
        if not asked_to_leave:
            self.assertEqual(self.service.reports_named("beforeunload"), [])
        self.service.clear_reports()
