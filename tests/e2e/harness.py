"""End-to-end harness: the real program in a real window under Xvfb.

Each test module gets a Desktop: its own Xvfb display, throwaway HOME and XDG folders, a
recording notification server on the session bus (the tests run inside dbus-run-session),
and a recording default browser for http and https. A Service on 127.0.0.1 (the program's
application host) and 127.0.0.2 (another origin) serves the pages that drive each scenario;
the pages report back to it. Every wait is bounded.
"""

import ctypes
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

import loopback

PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
BIN_DIR = os.environ.get("QUILLANE_BIN_DIR", os.path.join(HERE, "..", "..", "build", "default", "bin"))
# The ports come from the build (QUILLANE_E2E_PORT, see platform/shell/gtk/CMakeLists.txt): the
# service's own and the next, and the web inspector's 8 above it.
APP_PORT = int(os.environ.get("QUILLANE_E2E_PORT", "27820"))
OTHER_PORT = APP_PORT + 1
INSPECTOR_PORT = APP_PORT + 8
PORTS = (APP_PORT, OTHER_PORT, INSPECTOR_PORT)
APP_ORIGIN = f"http://127.0.0.1:{APP_PORT}"
API_ORIGIN = f"http://localhost:{APP_PORT}"
OTHER_ORIGIN = f"http://127.0.0.2:{OTHER_PORT}"
APP_ID = os.environ.get("QUILLANE_E2E_APP_ID", "com.montavel.quillane.e2e")
TITLE = "Montavel Quillane"
APP_NAME = "Quillane"


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def check_ports():
    """Refuses ports the kernel may hand to an outgoing connection (loopback.py says why)."""
    loopback.check_ports("The end-to-end tests", PORTS, "QUILLANE_E2E_PORT")


# --- the test service ------------------------------------------------------------------

class _QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Pages are left mid-request all the time (that is what the tests do); not an error.
        pass


class Service:
    """Two loopback HTTP servers sharing one record of pages, requests and reports."""

    def __init__(self):
        self.lock = threading.Condition()
        self.pages = {}      # (site, path) -> (status, headers, body)
        self.handlers = {}   # (site, path) -> function(request handler, query) that answers itself
        self.requests = []   # dicts: site, path, query, headers
        self.reports = []    # dicts: name, data, time
        self.commands = []   # (id, script) for the top-level page to run, in order
        self.executed = 0    # the highest id a page has confirmed running
        self.servers = []
        for site, host, port in (("app", "127.0.0.1", APP_PORT), ("other", "127.0.0.2", OTHER_PORT)):
            try:
                server = loopback.listen("the test service", lambda: _QuietServer((host, port), self._handler(site)),
                                         host, port)
            except loopback.PortUnavailable:
                self.close()
                raise
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def reset(self):
        with self.lock:
            self.pages.clear()
            self.handlers.clear()
            self.requests.clear()
            self.reports.clear()
            self.commands.clear()
            self.executed = 0

    def page(self, path, html, site="app", status=200, headers=None):
        body = html if isinstance(html, bytes) else html.encode("utf-8")
        with self.lock:
            self.pages[(site, path)] = (status, dict(headers or {"Content-Type": "text/html; charset=utf-8"}), body)

    def handle(self, path, answer, site="app"):
        """Answers requests for path with answer(handler, query), for responses a page cannot
        describe: cut short, sent slowly."""
        with self.lock:
            self.handlers[(site, path)] = answer

    def report(self, name, timeout=15):
        """The data of the first report with this name, waiting for it."""
        with self.lock:
            deadline = time.monotonic() + timeout
            while True:
                for r in self.reports:
                    if r["name"] == name:
                        return r["data"]
                left = deadline - time.monotonic()
                if left <= 0:
                    names = [r["name"] for r in self.reports]
                    raise TimeoutError(f"no report '{name}' within {timeout} s (got {names})")
                self.lock.wait(left)

    def command(self, js):
        """Has the window's current page run this script (see CONTROL_JS)."""
        with self.lock:
            last = self.commands[-1][0] if self.commands else self.executed
            self.commands.append((last + 1, js))
            self.lock.notify_all()

    def clear_reports(self):
        with self.lock:
            self.reports.clear()

    def reports_named(self, name):
        with self.lock:
            return [r for r in self.reports if r["name"] == name]

    def requests_to(self, site, path=None):
        with self.lock:
            return [r for r in self.requests if r["site"] == site and (path is None or r["path"] == path)]

    def _handler(self, site):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _record(self):
                parts = urllib.parse.urlsplit(self.path)
                entry = {"site": site, "path": parts.path, "query": parts.query, "method": self.command,
                         "headers": {k.lower(): v for k, v in self.headers.items()}}
                with service.lock:
                    service.requests.append(entry)
                return parts

            def _send(self, status, headers, body):
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                parts = self._record()
                query = urllib.parse.parse_qs(parts.query)
                if parts.path == "/slow":
                    time.sleep(float(query.get("s", ["1.5"])[0]))
                    self._send(200, {"Content-Type": "text/plain"}, b"slow")
                    return
                if parts.path == "/command":
                    # A command stays until a later poll confirms it ran: an answer lost when
                    # the page cancels its requests is simply given again.
                    done = int(query.get("done", ["0"])[0])
                    with service.lock:
                        service.executed = max(service.executed, done)
                        def pending():
                            return [c for c in service.commands if c[0] > service.executed]
                        service.lock.wait_for(pending, timeout=2)
                        waiting = pending()
                        service.commands = waiting
                    answer = {"id": waiting[0][0], "js": waiting[0][1]} if waiting else {}
                    self._send(200, {"Content-Type": "application/json"}, json.dumps(answer).encode())
                    return
                if parts.path == "/redirect":
                    self._send(int(query.get("status", ["302"])[0]), {"Location": query.get("to", ["/"])[0]}, b"")
                    return
                with service.lock:
                    page = service.pages.get((site, parts.path))
                    answer = service.handlers.get((site, parts.path))
                if answer is not None:
                    answer(self, query)
                elif page is None:
                    self._send(404, {"Content-Type": "text/plain"}, b"not found")
                else:
                    self._send(*page)

            def do_POST(self):
                parts = self._record()
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length) if length else b""
                if parts.path == "/command-done":
                    done = int(urllib.parse.parse_qs(parts.query).get("id", ["0"])[0])
                    with service.lock:
                        service.executed = max(service.executed, done)
                    self._send(204, {}, b"")
                    return
                if parts.path.startswith("/report/"):
                    name = urllib.parse.unquote(parts.path[len("/report/"):])
                    try:
                        data = json.loads(raw.decode("utf-8")) if raw else None
                    except ValueError:
                        data = raw.decode("utf-8", "replace")
                    with service.lock:
                        service.reports.append({"name": name, "data": data, "time": time.monotonic()})
                        service.lock.notify_all()
                    self._send(204, {"Access-Control-Allow-Origin": "*"}, b"")
                else:
                    self._send(404, {"Content-Type": "text/plain"}, b"not found")

            def do_OPTIONS(self):
                self._record()
                self._send(204, {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*",
                                 "Access-Control-Allow-Methods": "POST"}, b"")

        return Handler


# A helper the pages use to report back: report(name, data) posts JSON to the page's own origin.
REPORT_JS = """
function report(name, data) {
  return fetch('/report/' + encodeURIComponent(name), {method: 'POST', body: JSON.stringify(data === undefined ? null : data)});
}
"""


# The top-level test pages take their next step from the service: they poll /command and run
# what comes back. Each document reports 'ready' with a token of its own, and 'pagehide' when it
# is really left (a cancelled navigation never leaves it), and 'beforeunload' whenever the engine
# has asked it whether it may be left (a navigation refused before any load never asks).
CONTROL_JS = """
window.documentToken = Math.random().toString(36).slice(2);
addEventListener('pagehide', () => navigator.sendBeacon('/report/pagehide', JSON.stringify(location.href)));
addEventListener('beforeunload', () => navigator.sendBeacon('/report/beforeunload', JSON.stringify(location.href)));
addEventListener('load', () => report('ready', {href: location.href, token: documentToken}));
(async function control() {
  let done = 0;
  for (;;) {
    try {
      const answer = await (await fetch('/command?done=' + done, {cache: 'no-store'})).json();
      if (answer && answer.js) {
        done = answer.id;
        // Confirmed before it runs, in a way that outlives the page if the command leaves it.
        navigator.sendBeacon('/command-done?id=' + done);
        try { await (new Function('return (async () => {' + answer.js + '\\n})()'))(); }
        catch (e) { report('command-error', String(e)); }
      }
    } catch (e) {
      await new Promise(r => setTimeout(r, 100));
    }
  }
})();
"""


def html_page(body, script="", head="", control=True):
    control_js = CONTROL_JS if control else ""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>page</title>{head}"
            f"<script>{REPORT_JS}{control_js}</script></head><body>{body}<script>{script}</script></body></html>")


# A link or button covering the whole page, for real clicks (a user gesture).
def cover_link(href, target=None, onclick=None):
    attrs = f" href='{href}'" if href is not None else ""
    if target:
        attrs += f" target='{target}'"
    if onclick:
        attrs += f" onclick=\"{onclick}\""
    return (f"<a id='cover'{attrs} style='position:fixed;left:0;top:0;right:0;bottom:0;display:block;"
            "background:#cde'>cover</a>")


# --- accessibility: what a screen reader would read ------------------------------------------

def accessible_nodes(pid, role):
    """The widgets of one role ("label", "menu item", "table") that the program with this
    process id shows now, as a screen reader finds them."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    found = []

    def walk(node, depth):
        # The page's own content belongs to the web process, which may be busy answering it.
        if node.get_process_id() != pid:
            return
        if node.get_role_name() == role and node.get_state_set().contains(Atspi.StateType.SHOWING):
            found.append(node)
        if depth < 40:
            for i in range(node.get_child_count()):
                walk(node.get_child_at_index(i), depth + 1)

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            app.clear_cache()
            walk(app, 0)
    return found


def accessible_names(pid, role="label"):
    return [node.get_name() for node in accessible_nodes(pid, role)]


# --- X11: polite close and window queries -------------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    """What a window manager sends when the user clicks the close button."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# --- the desktop ---------------------------------------------------------------------------

class Desktop:
    """Xvfb, throwaway folders, the recording notification server and browser."""

    def __init__(self, width=1920, height=1080):
        self.root = tempfile.mkdtemp(prefix="quillane-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        self.config = os.path.join(self.root, "config")
        self.cache = os.path.join(self.root, "cache")
        for d in (self.home, self.data, self.config, self.cache, os.path.join(self.data, "applications")):
            os.makedirs(d, exist_ok=True)
        # Printing reaches only GTK's print-to-file printer, never a real one.
        os.makedirs(os.path.join(self.config, "gtk-3.0"))
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\ngtk-print-backends=file\n")
        # Settings in a throwaway file instead of the desktop's database; file choosers open in
        # the program's working folder, so a test can choose without typing a path.
        os.makedirs(os.path.join(self.config, "glib-2.0", "settings"))
        with open(os.path.join(self.config, "glib-2.0", "settings", "keyfile"), "w", encoding="utf-8") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        self.notification_log = os.path.join(self.root, "notifications.jsonl")
        # Where the notification server writes the launcher entries' updates it hears.
        self.launcher_log = os.path.join(self.root, "notifications-launcher.jsonl")
        self.browser_log = os.path.join(self.root, "browser.jsonl")
        self.opener_log = os.path.join(self.root, "opener.jsonl")
        self._write_browser()
        self.processes = []
        self.display = self._start_xvfb(width, height)
        self.env = self._environment()
        self.notifier = None
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.start_notifier()

    def start_notifier(self, markup=False):
        self.notifier = subprocess.Popen([PYTHON, os.path.join(HERE, "notification_server.py"), self.notification_log]
                                         + (["--markup"] if markup else []),
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        self.processes.append(self.notifier)
        line = self._readline(self.notifier, 10)
        if line.strip() != "ready":
            raise RuntimeError("the notification server did not start")

    def start_accessibility(self):
        """The accessibility bus: programs started with NO_AT_BRIDGE=0 afterwards show their
        widgets to accessible_labels, as they would to a screen reader."""
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher"], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(launcher)

    def stop_notifier(self):
        stop_process(self.notifier)
        self.notifier.stdin.close()
        self.notifier.stdout.close()
        self.processes.remove(self.notifier)
        self.notifier = None

    @staticmethod
    def _readline(process, timeout):
        result = []
        reader = threading.Thread(target=lambda: result.append(process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        return result[0] if result else ""

    def _write_browser(self):
        desktop = os.path.join(self.data, "applications", "quillane-test-browser.desktop")
        with open(desktop, "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                    f"Exec={PYTHON} {os.path.join(HERE, 'record_browser.py')} {self.browser_log} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
        # And the application that opens downloaded files, recording each file it is given.
        opener = os.path.join(self.data, "applications", "quillane-test-opener.desktop")
        with open(opener, "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording file opener\n"
                    f"Exec={PYTHON} {os.path.join(HERE, 'record_browser.py')} {self.opener_log} %u\n"
                    "MimeType=application/pdf;text/plain;inode/directory;\nNoDisplay=true\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=quillane-test-browser.desktop\n"
                    "x-scheme-handler/https=quillane-test-browser.desktop\n"
                    "application/pdf=quillane-test-opener.desktop\n"
                    "text/plain=quillane-test-opener.desktop\n"
                    "inode/directory=quillane-test-opener.desktop\n")

    def _start_xvfb(self, width, height):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        got = b""
        deadline = time.monotonic() + 15
        import select
        while not got.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                os.close(read_end)
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            got += chunk
        os.close(read_end)
        return ":" + got.decode().strip()

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "WAYLAND", "GTK_", "GDK_", "WEBKIT_")) and k != "QUILLANE_LOG"}
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": self.cache,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "GDK_BACKEND": "x11",
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "1",
            # A GLib critical in the program ends it, and so fails the test that met it.
            "G_DEBUG": "" if os.environ.get("QUILLANE_E2E_FATAL_CRITICALS") == "0" else "fatal-criticals",
        })
        return env

    def notifications(self):
        if not os.path.exists(self.notification_log):
            return []
        with open(self.notification_log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def launcher_updates(self):
        """The launcher entry updates (badge counts) heard on the session bus, oldest first."""
        return self._records(self.launcher_log)

    def browser_opens(self):
        return self._records(self.browser_log)

    def file_opens(self):
        """The addresses the desktop's default application for a file type was asked to open."""
        return [entry["url"] for entry in self._records(self.opener_log)]

    @staticmethod
    def _records(path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def click_notification(self, nid):
        self.notifier.stdin.write(f"click {nid}\n")
        self.notifier.stdin.flush()

    def close_notification(self, nid):
        self.notifier.stdin.write(f"close {nid}\n")
        self.notifier.stdin.flush()

    def clear_records(self):
        for path in (self.notification_log, self.launcher_log, self.browser_log, self.opener_log):
            if os.path.exists(path):
                os.remove(path)

    def x(self, *args, timeout=10):
        """Runs an X client tool on this display and gives its standard output."""
        done = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)
        return done.stdout

    def close(self):
        for p in reversed(self.processes):
            stop_process(p)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_process(process, timeout=5):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


# --- the program ---------------------------------------------------------------------------

class Program:
    """One run of a program variant on a desktop."""

    def __init__(self, desktop, variant="quillane-e2e", env=None, cwd=None):
        self.desktop = desktop
        self.started = time.monotonic()
        run_env = dict(desktop.env)
        run_env.update(env or {})
        self.stderr_path = os.path.join(desktop.root, f"{variant}-{int(self.started * 1000)}.stderr")
        self._stderr = open(self.stderr_path, "w+", encoding="utf-8")
        self.process = subprocess.Popen([os.path.join(BIN_DIR, variant)], env=run_env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr, start_new_session=True)
        self._window = None

    def window(self, timeout=20):
        """The program's top-level window id, once it is mapped."""
        if self._window is None:
            def find():
                if self.process.poll() is not None:
                    raise RuntimeError(f"the program ended with {self.process.returncode}: {self.stderr()}")
                out = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                                     "--name", f"^{TITLE}$")
                ids = [int(w) for w in out.split()]
                return ids[0] if ids else None
            self._window = wait_for(find, timeout, 0.1, "the program's window")
        return self._window

    def geometry(self):
        info = self.desktop.x("xwininfo", "-id", str(self.window()))
        def field(name):
            return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height")}

    def click(self, x, y):
        """A real click at content coordinates, so the page sees a user gesture."""
        wid = str(self.window())
        self.desktop.x("xdotool", "mousemove", "--window", wid, str(x), str(y))
        self.desktop.x("xdotool", "click", "1")

    def keys(self, *names):
        """Real key presses (xdotool names: ctrl+f, Return, shift+F3) into the focused window."""
        self.desktop.x("xdotool", "windowfocus", "--sync", str(self.window()))
        self.desktop.x("xdotool", "key", "--delay", "50", *names)

    def type(self, text):
        self.desktop.x("xdotool", "type", "--delay", "30", text)

    def dialogs(self):
        """The program's dialogs, as (window id, title): its visible windows other than the main
        one, leaving out tooltips and menus, which carry the application's name."""
        out = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid))
        named = [(int(w), self.desktop.x("xdotool", "getwindowname", w).strip()) for w in out.split()]
        return [(w, name) for w, name in named if w != self.window() and name != APP_NAME]

    def other_window_ids(self):
        return [w for w, _ in self.dialogs()]

    def other_windows(self):
        return [name for _, name in self.dialogs()]

    def close(self, timeout=15):
        send_delete_window(self.desktop.display, self.window())
        return self.wait(timeout)

    def wait(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(5)

    def web_processes(self):
        """The process ids of the program's web content processes, however deep below it."""
        parents, names = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                    stat = f.read()
            except OSError:
                continue
            # pid (comm) state ppid ...: the name may hold spaces and parentheses.
            names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
        def below_program(pid):
            while pid > 1:
                pid = parents.get(pid, 0)
                if pid == self.process.pid:
                    return True
            return False
        return [pid for pid, name in names.items() if name.startswith("WebKitWebProces") and below_program(pid)]

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends the program whatever its state; used in tear-down."""
        if self.process.poll() is None:
            try:
                if self._window is not None:
                    send_delete_window(self.desktop.display, self._window)
                self.process.wait(5)
            except Exception:  # noqa: BLE001 - tear-down must not fail
                self.kill()
        # The web view's helper processes share the program's session.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self._stderr.close()


# --- a base for the test modules ------------------------------------------------------------

import unittest  # noqa: E402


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
