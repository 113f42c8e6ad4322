"""The setup under Wine, where no WebView2 runtime can be installed: a silent install and what
it leaves (files, the Start-menu shortcut with its application identity, the uninstall entry),
the installed program up to its runtime dialog, a silent uninstall that leaves nothing but the
user's profile, a second install and an upgrade in place, a running program during setup and
uninstall, and the interactive wizard with its Spanish messages. The prefix, the display and
the Wine server come from scripts/windows-tests.sh.

    test_setup.py <setup.exe> <folder the setup was made from> <dialog_helper.exe>
"""

import hashlib
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
import shell_link_reader  # noqa: E402
import wine  # noqa: E402

SETUP, PROGRAM_DIR, HELPER = (sys.argv[1:4] + ["", "", ""])[:3]
del sys.argv[1:4]

APP_ID = os.environ.get("QUILLANE_APP_ID", "com.montavel.quillane")
# The version the build declares (CTest passes it), never a copy of it.
VERSION = os.environ["QUILLANE_VERSION"]
PRODUCT = "Montavel Quillane"
SETUP_TITLE = "Instalación de Montavel Quillane"
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
# The setup and the program name the product and the runtime alike.
RUNTIME_MISSING = "Montavel Quillane necesita el entorno de ejecución Microsoft Edge WebView2, que no está instalado"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + APP_ID
TOAST_ACTIVATOR_CLSID = os.environ.get("QUILLANE_TOAST_ACTIVATOR_CLSID", "")
ACTIVATOR_KEY = "HKCU\\Software\\Classes\\CLSID\\" + TOAST_ACTIVATOR_CLSID + "\\LocalServer32"
PROGRAM_FILES = ["quillane.exe", "WebView2Loader.dll", "THIRD-PARTY-NOTICES.txt"]
INSTALLED = sorted(PROGRAM_FILES + ["desinstalar.exe"])
WAIT = 180  # seconds; generous for a loaded machine
unix_path = wine.unix_path


def run(*args, env=None):
    """A Windows program to its end; a setup may take a while."""
    return wine.run(*args, timeout=WAIT + 60, env=env)


LOCALAPPDATA = wine.windows_folder("LOCALAPPDATA")
APPDATA = wine.windows_folder("APPDATA")
USER_ROOT = unix_path(LOCALAPPDATA + "\\..\\..")
DEFAULT_DIR = LOCALAPPDATA + "\\Programs\\Quillane"
SHORTCUT = unix_path(APPDATA + "\\Microsoft\\Windows\\Start Menu\\Programs\\Montavel Quillane.lnk")
PROFILE = unix_path(LOCALAPPDATA + "\\" + APP_ID)


helper = wine.DialogHelper(HELPER, WAIT)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def snapshot():
    """Every folder and file of the user's profile (links not followed: Wine points some of
    them at the Unix home), without the temporary folder, with the files' digests."""
    seen = {}
    for root, dirs, files in os.walk(USER_ROOT):
        rel = os.path.relpath(root, USER_ROOT)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d)) and not (rel == "." and d == "Temp")]
        for d in dirs:
            seen[os.path.normpath(os.path.join(rel, d))] = "folder"
        for name in files:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                seen[os.path.normpath(os.path.join(rel, name))] = digest(path)
    return seen


def registry_export(key):
    """The key as Wine's reg writes it (UTF-16, whatever the console's code page), or None
    when it does not exist."""
    export = os.path.join(USER_ROOT, "Temp", "quillane-export.reg")
    # Only reg's own word (in English) that the key is missing means it is gone: a busy machine
    # can fail an export of a key that exists, which would pass for an uninstall that never
    # happened.
    deadline = time.monotonic() + WAIT
    while True:
        done = run("reg", "export", key, wine.windows_path(export), "/y", env=dict(os.environ, LC_ALL="C.UTF-8"))
        if done.returncode == 0:
            break
        if "Unable to find the specified registry key" in done.stdout + done.stderr:
            return None
        if time.monotonic() > deadline:
            raise AssertionError(f"reg export {key} keeps failing: {done.stdout}{done.stderr}")
        time.sleep(0.5)
    with open(export, "rb") as f:
        text = f.read().decode("utf-16")
    os.remove(export)
    return text


def registry_values(key=UNINSTALL_KEY):
    """The key's own values as {name: string or int}, or None when the key does not exist."""
    text = registry_export(key)
    if text is None:
        return None
    values = {}
    for line in text.split("[", 2)[1].splitlines()[1:]:
        match = re.fullmatch(r'(?:"((?:[^"\\]|\\.)*)"|@)=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))', line.strip())
        if match:
            name = re.sub(r"\\(.)", r"\1", match[1] or "")  # "@" is the key's default value
            values[name] = re.sub(r"\\(.)", r"\1", match[2]) if match[3] is None else int(match[3], 16)
    return values


def user_registry_text():
    return registry_export("HKCU")


def wait_until(condition, what):
    wine.wait_until(condition, what, WAIT, context=lambda: f"; windows:\n{helper('list').stdout}")


class SetupTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.assertIsNone(registry_values(), "a previous test left the setup installed")
        self.before = snapshot()

    def tearDown(self):
        # Whatever a failed test left installed goes, so the next one starts clean.
        location = (registry_values() or {}).get("InstallLocation")
        if location:
            run(location + "\\desinstalar.exe", "/S", "_?=" + location)
            run("reg", "delete", UNINSTALL_KEY, "/f")

    def install(self, *args):
        return run(SETUP, "/S", *args).returncode

    def uninstall(self):
        """As the Apps list does: the uninstaller copies itself away and returns at once, so
        the end of its work is when its registry key is gone (its last step)."""
        location = registry_values()["InstallLocation"]
        self.assertEqual(run(location + "\\desinstalar.exe", "/S").returncode, 0)
        wait_until(lambda: registry_values() is None, "the uninstaller")
        self.assertEqual(helper("gone", f"Local\\{APP_ID}.setup", str(WAIT * 1000)).returncode, 0,
                         "the uninstaller did not end")

    def assert_installed(self, folder):
        path = unix_path(folder)
        self.assertEqual(sorted(os.listdir(path)), INSTALLED)
        for name in PROGRAM_FILES:
            self.assertEqual(digest(os.path.join(path, name)), digest(os.path.join(PROGRAM_DIR, name)), name)

        link = shell_link_reader.read(SHORTCUT)
        self.assertEqual(link["app_user_model_id"], APP_ID)
        # A click on a notification after the program ended starts the program, through COM.
        self.assertEqual("{" + str(link["toast_activator_clsid"]).upper() + "}", TOAST_ACTIVATOR_CLSID)
        self.assertEqual(registry_values(ACTIVATOR_KEY), {"": f'"{folder}\\quillane.exe"'})
        self.assertEqual(link["local_path"], folder + "\\quillane.exe")
        self.assertEqual(link["working_dir"], folder)
        self.assertEqual(link["icon_location"], folder + "\\quillane.exe")
        self.assertEqual(link["name"], "Envoltorio de escritorio de Montavel Quillane")
        # A second reader, liblnk's, agrees on what it understands.
        info = subprocess.run(["lnkinfo", SHORTCUT], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("Description\t\t\t: Envoltorio de escritorio de Montavel Quillane", info.stdout)
        if folder.isascii():  # lnkinfo prints the ANSI copy of the path
            self.assertIn(f"Local path\t\t\t: {folder}\\quillane.exe", info.stdout)

        values = registry_values()
        size_kib = sum(os.path.getsize(os.path.join(path, name)) for name in INSTALLED) // 1024
        self.assertEqual(values["DisplayName"], PRODUCT)
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["Publisher"], "Montavel")
        self.assertEqual(values["DisplayIcon"], folder + "\\quillane.exe,0")
        self.assertEqual(values["InstallLocation"], folder)
        self.assertEqual(values["UninstallString"], f'"{folder}\\desinstalar.exe"')
        self.assertEqual(values["QuietUninstallString"], f'"{folder}\\desinstalar.exe" /S')
        self.assertEqual(values["NoModify"], 1)
        self.assertEqual(values["NoRepair"], 1)
        self.assertLessEqual(abs(values["EstimatedSize"] - size_kib), len(INSTALLED))

    def assert_nothing_left(self, extra=None):
        after = snapshot()
        expected = dict(self.before, **(extra or {}))
        # The user's programs folder is a known folder of Windows, shared by every per-user
        # program: the setup creates it when missing and the uninstaller leaves it.
        expected.setdefault(os.path.join("AppData", "Local", "Programs"), "folder")
        after.setdefault(os.path.join("AppData", "Local", "Programs"), "folder")
        self.assertEqual(after, expected)
        text = user_registry_text()
        self.assertNotIn(APP_ID, text)
        self.assertNotIn(PRODUCT, text)
        self.assertNotIn(TOAST_ACTIVATOR_CLSID.strip("{}").lower(), text.lower())


class SetupFile(unittest.TestCase):
    """What Wine cannot show: Windows would ask for administrator rights if the setup's
    manifest requested them."""

    def test_runs_as_the_user_on_64_bit_windows_with_its_version(self):
        import pefile

        pe = pefile.PE(SETUP)
        self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        manifests = [entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries if entry.id == 24]
        self.assertEqual(len(manifests), 1)
        data_entry = manifests[0].directory.entries[0].directory.entries[0].data.struct
        manifest = pe.get_data(data_entry.OffsetToData, data_entry.Size).decode("utf-8")
        self.assertIn('requestedExecutionLevel level="asInvoker"', manifest)
        strings = {key.decode(): value.decode() for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
                   for table in info.StringTable for key, value in table.entries.items()}
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["CompanyName"], "Montavel")
        self.assertEqual(strings["ProductName"], PRODUCT)


class InstallRunUninstall(SetupTestCase):
    def test_install_run_and_uninstall_keep_the_profile(self):
        # The web view's profile, as a user who has signed in has it.
        os.makedirs(os.path.join(PROFILE, "EBWebView", "Default"), exist_ok=True)
        with open(os.path.join(PROFILE, "EBWebView", "Default", "Cookies"), "wb") as f:
            f.write(b"session")
        profile = {k: v for k, v in snapshot().items() if k not in self.before}

        self.assertEqual(self.install(), 0)
        self.assert_installed(DEFAULT_DIR)

        program = wine.start(unix_path(DEFAULT_DIR + "\\quillane.exe"))
        try:
            shown = helper("text", PRODUCT, str(WAIT * 1000))
            self.assertEqual(shown.returncode, 0, "no runtime dialog; windows:\n" + helper("list").stdout)
            self.assertIn(DOWNLOAD_PAGE, shown.stdout)
            self.assertIn(RUNTIME_MISSING, shown.stdout)
            self.assertEqual(helper("press", PRODUCT, "no").returncode, 0)
            self.assertNotEqual(program.wait(WAIT).returncode, 0)
        finally:
            program.stop()

        self.uninstall()
        self.assertFalse(os.path.exists(SHORTCUT))
        self.assert_nothing_left(profile)
        with open(os.path.join(PROFILE, "EBWebView", "Default", "Cookies"), "rb") as f:
            self.assertEqual(f.read(), b"session")


class InstallAgain(SetupTestCase):
    def test_second_install_changes_nothing_and_an_upgrade_replaces_in_place(self):
        # Another folder, outside ASCII (the setup takes /D= without quotes, so no spaces);
        # the next setups find it.
        folder = "C:\\Aplicaciones-Núñez\\Quillane"
        self.assertEqual(self.install("/D=" + folder), 0)
        self.assert_installed(folder)
        first, first_values = snapshot(), registry_values()

        self.assertEqual(self.install(), 0)
        self.assertEqual(snapshot(), first)
        self.assertEqual(registry_values(), first_values)

        # An older version: other files, another version in the Apps list, no shortcut.
        path = unix_path(folder)
        for name in PROGRAM_FILES:
            with open(os.path.join(path, name), "wb") as f:
                f.write(b"1.0.0 " + name.encode())
        run("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "1.0.0", "/f")
        os.remove(SHORTCUT)
        self.assertEqual(self.install(), 0)
        self.assert_installed(folder)

        self.uninstall()
        self.assertFalse(os.path.exists(path))
        self.assert_nothing_left()


class RunningProgram(SetupTestCase):
    def start_program(self):
        program = wine.start(unix_path(DEFAULT_DIR + "\\quillane.exe"))
        self.addCleanup(program.stop)
        # Its runtime dialog is up: the program is running and stays so until it is answered.
        self.assertEqual(helper("text", PRODUCT, str(WAIT * 1000)).returncode, 0)
        return program

    def close_program(self, program):
        self.assertEqual(helper("press", PRODUCT, "no").returncode, 0)
        program.wait(WAIT)

    def test_silent_setup_and_uninstall_stop_and_change_nothing(self):
        self.assertEqual(self.install(), 0)
        path = unix_path(DEFAULT_DIR)
        with open(os.path.join(path, "THIRD-PARTY-NOTICES.txt"), "wb") as f:
            f.write(b"1.0.0")
        installed, values = snapshot(), registry_values()
        program = self.start_program()

        self.assertEqual(self.install(), 2)
        self.assertEqual(snapshot(), installed)
        self.assertEqual(registry_values(), values)
        # Run in place (as the Apps list's copy of it does) to see its status.
        self.assertEqual(run(DEFAULT_DIR + "\\desinstalar.exe", "/S", "_?=" + DEFAULT_DIR).returncode, 2)
        self.assertEqual(snapshot(), installed)
        self.assertEqual(registry_values(), values)

        self.close_program(program)
        self.uninstall()
        self.assert_nothing_left()

    def test_wizard_says_what_is_missing_and_waits_for_the_program_to_close(self):
        self.assertEqual(self.install(), 0)
        program = self.start_program()
        setup = wine.start(SETUP)
        self.addCleanup(setup.stop)

        notice = helper("text", SETUP_TITLE, str(WAIT * 1000))
        self.assertEqual(notice.returncode, 0, "no runtime notice")
        self.assertIn(RUNTIME_MISSING, notice.stdout)
        self.assertIn(DOWNLOAD_PAGE, notice.stdout)
        self.assertEqual(helper("press", SETUP_TITLE, "no").returncode, 0)

        # An upgrade starts installing at once, and meets the running program.
        running = helper("text", SETUP_TITLE, str(WAIT * 1000))
        self.assertEqual(running.returncode, 0, "no message about the running program")
        self.assertIn("Montavel Quillane está abierto. Ciérrelo y pulse Reintentar", running.stdout)
        self.close_program(program)
        self.assertEqual(helper("press", SETUP_TITLE, "retry").returncode, 0)

        # The last page opens the program, which shows its own runtime dialog.
        wait_until(lambda: not os.path.exists(os.path.join(unix_path(DEFAULT_DIR), ".instalacion")), "the install")
        self.assertEqual(helper("press", SETUP_TITLE, "next", str(WAIT * 1000)).returncode, 0)
        setup.wait(WAIT)
        self.assertEqual(setup.returncode, 0)
        self.assertEqual(helper("text", PRODUCT, str(WAIT * 1000)).returncode, 0)
        self.assertEqual(helper("press", PRODUCT, "no").returncode, 0)
        # Started by the setup, not by this test: its end is when its single-instance lock goes.
        self.assertEqual(helper("gone", f"Local\\{APP_ID}.instance", str(WAIT * 1000)).returncode, 0,
                         "the program did not end")
        self.assert_installed(DEFAULT_DIR)

        self.uninstall()
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main(verbosity=2)
