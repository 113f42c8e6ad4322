"""The end-to-end tests' desktop: its own Xvfb display, throwaway HOME and XDG folders, a
recording notification server on the session bus (the tests run inside dbus-run-session), a
recording default browser for http and https and a recording opener of downloaded files, an
accessibility bus on request; and what a user or a window manager does to windows on it.
"""

import ctypes
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))


# --- accessibility: what a screen reader would read ------------------------------------------

def accessible_nodes(pid, role):
    """The widgets of one role ("label", "menu item", "table") that the program with this
    process id shows now, as a screen reader finds them."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    found = []

    def walk(node, depth):
        # The page's own content belongs to the web process, which may be busy answering it,
        # or gone: a test that ends the web process asks again while its nodes are still listed.
        try:
            if node.get_process_id() != pid:
                return
        except GLib.Error:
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
