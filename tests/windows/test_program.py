"""The real quillane.exe under Wine with a display, where no WebView2 runtime can be installed:
the runtime dialog and the failure that follows it, a missing WebView2Loader.dll, a second
launch. The prefix, the display and the Wine server come from scripts/windows-tests.sh.

The notification service and the external opener run there too, through a small probe.

    test_program.py <folder of quillane.exe> <dialog_helper.exe> <services_probe.exe> <lacking WebView2Loader.dll>
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine  # noqa: E402

BIN_DIR = sys.argv[1] if len(sys.argv) > 1 else ""
HELPER = sys.argv[2] if len(sys.argv) > 2 else ""
PROBE = sys.argv[3] if len(sys.argv) > 3 else ""
LACKING_LOADER = sys.argv[4] if len(sys.argv) > 4 else ""
IDENTIFIER = "com.montavel.quillane"
TITLE = "Montavel Quillane"
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
WAIT = wine.WAIT

helper = wine.DialogHelper(HELPER, WAIT)


def start_program(folder=BIN_DIR, env=None):
    return wine.start(os.path.join(folder, "quillane.exe"), env=env)


class RecordingBrowser:
    """Wine's winebrowser hands an address to the first program of the registry's Browsers
    value: a script that records it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quillane-browser.")
        self.record = os.path.join(self.folder, "opened.txt")
        self.script = os.path.join(self.folder, "browser.sh")
        with open(self.script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.record}"\n')
        os.chmod(self.script, 0o755)
        result = wine.run("reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ", "/d",
                      self.script, "/f")
        assert result.returncode == 0, result.stderr

    def opened(self):
        try:
            with open(self.record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, count):
        deadline = time.monotonic() + WAIT
        while len(self.opened()) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        return self.opened()

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class WithBrowser(unittest.TestCase):
    """Tests that watch what reaches the recording browser."""

    @classmethod
    def setUpClass(cls):
        cls.browser = RecordingBrowser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()


class WithoutRuntime(WithBrowser):
    def dialog_text(self):
        shown = helper("text", TITLE, str(WAIT * 1000))
        self.assertEqual(shown.returncode, 0, "no runtime dialog appeared")
        return shown.stdout

    def test_the_dialog_then_the_message_and_a_failure_status(self):
        program = start_program()
        try:
            text = self.dialog_text()
            self.assertIn("WebView2", text)
            self.assertIn("no está instalado", text)
            self.assertIn(DOWNLOAD_PAGE, text)

            # A second launch while the first still runs: it ends at once with status 0 and
            # shows nothing of its own.
            second = start_program().wait()
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(helper("count", TITLE).stdout.strip(), "1")

            self.assertEqual(helper("press", TITLE, "no").returncode, 0)
        finally:
            program.wait()
        self.assertNotEqual(program.returncode, 0)
        self.assertIn("no se pudo crear la ventana de Quillane: the WebView2 runtime is not installed (0x80070002)",
                      program.stderr)
        self.assertEqual(helper("count", TITLE).stdout.strip(), "0")
        self.assertEqual(self.browser.opened(), [])

    def test_yes_opens_the_download_page(self):
        program = start_program()
        try:
            self.dialog_text()
            self.assertEqual(helper("press", TITLE, "yes").returncode, 0)
        finally:
            program.wait()
        self.assertNotEqual(program.returncode, 0)
        self.assertEqual(self.browser.wait_for(1), [DOWNLOAD_PAGE])


class WithoutLoader(unittest.TestCase):
    """A program started from Explorer has no console: each of these failures is shown in a box,
    which stays until the user closes it, and standard error keeps its line."""

    def start_without_loader(self, loader=None, env=None):
        folder = tempfile.mkdtemp(prefix="quillane-noloader.")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(os.path.join(BIN_DIR, "quillane.exe"), folder)
        if loader is not None:
            loader(os.path.join(folder, "WebView2Loader.dll"))
        return start_program(folder, env=env)

    def box_then_status(self, program, says):
        try:
            shown = helper("text", TITLE, str(WAIT * 1000))
            self.assertEqual(shown.returncode, 0, "no message box appeared")
            # Until the box is closed, the program waits.
            time.sleep(1)
            self.assertTrue(program.running())
        finally:
            helper("press", TITLE, "ok")
            program.wait()
        text = shown.stdout.replace("\r\n", "\n")
        self.assertTrue(text.startswith("Quillane no se pudo iniciar.\n\n"), text)
        self.assertIn(says, text)
        self.assertNotEqual(program.returncode, 0)
        self.assertEqual(helper("count", TITLE).stdout.strip(), "0")
        return text

    def test_a_missing_loader_gets_the_programs_own_message(self):
        program = self.start_without_loader()
        text = self.box_then_status(program, "Falta el archivo WebView2Loader.dll junto a quillane.exe")
        self.assertIn("Detalle: WebView2Loader.dll cannot be loaded (0x8007007E)", text)
        self.assertIn("error arrancando el envoltorio de Quillane: WebView2Loader.dll cannot be loaded (0x8007007E)",
                      program.stderr)

    def test_a_loader_that_is_no_library(self):
        def garbage(path):
            with open(path, "wb") as f:
                f.write(b"MZ" + b"\0" * 62 + b"no es una biblioteca")
        program = self.start_without_loader(garbage)
        text = self.box_then_status(program, "WebView2Loader.dll que acompaña a quillane.exe está dañado")
        self.assertIn("Detalle: WebView2Loader.dll cannot be loaded (0x", text)
        self.assertIn("error arrancando el envoltorio de Quillane: WebView2Loader.dll cannot be loaded (0x", program.stderr)

    def test_a_loader_without_its_entry_points(self):
        program = self.start_without_loader(lambda path: shutil.copy(LACKING_LOADER, path))
        text = self.box_then_status(program, "está dañado")
        self.assertIn("Detalle: WebView2Loader.dll lacks its entry points (0x8007007F)", text)
        self.assertIn("error arrancando el envoltorio de Quillane: WebView2Loader.dll lacks its entry points (0x8007007F)",
                      program.stderr)

    def test_the_log_is_a_file_in_the_data_folder_only_when_asked_for(self):
        folder = wine.unix_path(wine.windows_folder("LOCALAPPDATA"))
        log = os.path.join(folder, IDENTIFIER, "quillane.log")
        if os.path.exists(log):
            os.remove(log)
        without = {k: v for k, v in os.environ.items() if k != "QUILLANE_LOG"}
        self.box_then_status(self.start_without_loader(env=without), "Falta el archivo WebView2Loader.dll")
        self.assertFalse(os.path.exists(log), "no log unless asked for")

        for run in (1, 2):
            program = self.start_without_loader(env=dict(without, QUILLANE_LOG="1"))
            self.box_then_status(program, "Falta el archivo WebView2Loader.dll")
            with open(log, encoding="ascii") as f:
                lines = f.read().splitlines()
            # Appended to from run to run, each run's lines after its first.
            self.assertEqual(len(lines), 2 * run, lines)
            self.assertRegex(lines[-2], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z log_started$")
            self.assertRegex(lines[-1], r"Z start_failed error=\"WebView2Loader.dll cannot be loaded \(0x8007007E\)\"$")

        # The README's advice, taken while the program runs and holds the log: deleting it works
        # (a Windows deletion, which the file's sharing decides, not the build machine's). The
        # name goes once the program lets the file go, as Windows deletes a file still open.
        program = self.start_without_loader(env=dict(without, QUILLANE_LOG="1"))
        try:
            self.assertEqual(helper("text", TITLE, str(WAIT * 1000)).returncode, 0, "no message box appeared")
            self.assertTrue(program.running())
            wine.run("cmd", "/c", "del", "/q", wine.windows_path(log))
        finally:
            helper("press", TITLE, "ok")
            program.wait()
        deleted = not os.path.exists(log)
        if not deleted:
            os.remove(log)
        self.assertTrue(deleted, "quillane.log could not be deleted while the program ran")


class Identity(unittest.TestCase):
    def test_the_process_is_the_application_before_it_shows_anything(self):
        # Wine keeps no AppUserModelID (its GetCurrentProcessExplicitAppUserModelID answers
        # E_NOTIMPL); its shcore reports each call with the value the process passed, and its
        # message box code each box it makes, in the order they happen.
        env = dict(os.environ, WINEDEBUG="-all,fixme+shcore,trace+msgbox")
        folder = tempfile.mkdtemp(prefix="quillane-identity.")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(os.path.join(BIN_DIR, "quillane.exe"), folder)
        program = start_program(folder, env=env)
        try:
            self.assertEqual(helper("text", TITLE, str(WAIT * 1000)).returncode, 0, "no message box appeared")
            self.assertEqual(helper("press", TITLE, "ok").returncode, 0)
        finally:
            program.wait()
        lines = program.stderr.splitlines()
        named = [i for i, line in enumerate(lines) if "SetCurrentProcessExplicitAppUserModelID" in line]
        boxes = [i for i, line in enumerate(lines) if ":msgbox:" in line]
        self.assertEqual(len(named), 1, program.stderr)
        self.assertIn(f'L"{IDENTIFIER}"', lines[named[0]])
        self.assertTrue(boxes, program.stderr)
        self.assertLess(named[0], boxes[0])


class DesktopServices(WithBrowser):
    def test_a_notification_is_shown_off_the_calling_thread(self):
        shown = wine.run(PROBE, "notify", "Hola " + "t" * 100, "Nuevo mensaje " + "b" * 400)
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        self.assertEqual(shown.stdout.strip(), "shown 1 off-thread 1")

    def test_a_notification_the_system_cannot_toast_still_reaches_the_balloon(self):
        # Wine registers no toast classes: activation answers "class not registered".
        shown = wine.run(PROBE, "toast", "com.example.quillane", "Hola", "Nuevo mensaje")
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        result, logged = shown.stdout.strip().splitlines()
        self.assertEqual(result, "toast 0x80040154 shown 1")
        # The diagnostic log says which way it went and why, with the sizes of the texts only.
        self.assertRegex(logged, r'Z notification outcome="shown" as="balloon" toast_result="0x80040154" '
                                 r'toast_refused="unavailable" title_bytes="4" body_bytes="13"$')

    def test_the_icon_comes_back_after_explorer_restarts(self):
        # The icon's owner hears the new notification area's "TaskbarCreated" and adds the icon
        # again; a notification that finds the icon gone unannounced adds it back and shows.
        result = wine.run(PROBE, "taskbar")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "gone 1 after broadcast 1 after lost icon shown 1")

    def test_the_opener_hands_web_addresses_whole_to_the_browser(self):
        addresses = ["https://elsewhere.example:8443/a/b?c=d&e=%20f#g", "http://127.0.0.1/x y"]
        refused = ["mailto:someone@example.com", "file:///C:/Windows/win.ini", "javascript:alert(1)", "not an address"]
        opened = wine.run(PROBE, "open", *addresses, *refused)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        # Each address exactly as the parser writes it, nothing else. The system starts the
        # browser once per address, so the two may arrive in either order.
        self.assertCountEqual(self.browser.wait_for(2), ["https://elsewhere.example:8443/a/b?c=d&e=%20f#g",
                                                         "http://127.0.0.1/x%20y"])
        time.sleep(1)
        self.assertEqual(len(self.browser.opened()), 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
