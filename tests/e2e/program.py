"""The end-to-end tests' program driver: one run of a program variant on a desktop, its window
found, clicked and typed into, closed as a window manager would, its web processes and its
standard error; and the bounded wait every test uses.
"""

import os
import re
import signal
import subprocess
import time

from desktop import HERE, send_delete_window
from service import APP_PORT

BIN_DIR = os.environ.get("QUILLANE_BIN_DIR", os.path.join(HERE, "..", "..", "build", "default", "bin"))
# The web inspector's port, 8 above the service's (WEBKIT_INSPECTOR_HTTP_SERVER; see
# config_inspector.py for the client).
INSPECTOR_PORT = APP_PORT + 8
APP_ID = os.environ.get("QUILLANE_E2E_APP_ID", "com.montavel.quillane.e2e")
TITLE = "Montavel Quillane"
APP_NAME = "Quillane"


def declared_version():
    """The version the build declares: CTest passes it; a module run by hand reads the build's cache."""
    if "QUILLANE_VERSION" in os.environ:
        return os.environ["QUILLANE_VERSION"]
    with open(os.path.join(BIN_DIR, "..", "CMakeCache.txt"), encoding="utf-8") as cache:
        return next(line.split("=", 1)[1].strip() for line in cache if line.startswith("CMAKE_PROJECT_VERSION:"))


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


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
