"""The field check's zip that the build writes beside the setup (no Wine needed): one folder with
the script and the two pages exactly as in the source tree (the demo's page.html and frame.html,
shared, never copied), the settings the script reads, naming the setup beside them, and that
setup, made from the field check's program: the shipped program with the loopback address of
those settings, and the shipped identifier.

    test_field_check.py <zip> <source tree> <setup files folder> <shipped quillane.exe> <version> <app id>
"""

import configparser
import os
import sys
import unittest
import zipfile

ZIP, SOURCE, SETUP_FILES, SHIPPED, VERSION, APP_ID = sys.argv[1:7]
del sys.argv[1:7]

FOLDER = f"Quillane-{VERSION}-comprobacion"
SHARED = {
    "Comprobar-Quillane.ps1": "packaging/windows/field-check/Comprobar-Quillane.ps1",
    "LEEME.txt": "packaging/windows/field-check/LEEME.txt",
    "page.html": "demo/page.html",
    "frame.html": "demo/frame.html",
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


class FieldCheckZipTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.names = archive.namelist()
            cls.files = {name: archive.read(name) for name in cls.names}
        settings = configparser.ConfigParser()
        settings.read_string("[s]\n" + cls.files[f"{FOLDER}/ajustes.txt"].decode("utf-8"))
        cls.settings = settings["s"]

    def test_one_folder_with_the_script_the_pages_the_settings_and_the_setup(self):
        setup = f"Quillane-{VERSION}-comprobacion-instalador.exe"
        self.assertEqual(sorted(self.names),
                         sorted(f"{FOLDER}/{name}" for name in [*SHARED, "ajustes.txt", setup]))
        self.assertEqual(self.settings["instalador"], setup)
        self.assertEqual(self.files[f"{FOLDER}/{setup}"][:2], b"MZ")

    def test_the_script_and_the_pages_are_the_source_files(self):
        for name, path in SHARED.items():
            with self.subTest(name):
                self.assertEqual(self.files[f"{FOLDER}/{name}"], read(os.path.join(SOURCE, path)))

    def test_the_settings_name_this_version_identifier_and_a_port_the_script_accepts(self):
        self.assertEqual(self.settings["version"], VERSION)
        self.assertEqual(self.settings["identificador"], APP_ID)
        self.assertTrue(1025 <= int(self.settings["puerto"]) <= 65534)
        # Windows line ends: the tester may open it in Notepad.
        self.assertIn(b"\r\n", self.files[f"{FOLDER}/ajustes.txt"])

    def test_the_setup_packs_the_program_built_for_that_port_and_only_that_one(self):
        address = f"http://127.0.0.1:{self.settings['puerto']}/?qx_client=desktop".encode("ascii")
        packed = read(os.path.join(SETUP_FILES, "quillane.exe"))
        self.assertIn(address, packed)
        self.assertNotIn(address, read(SHIPPED))
        self.assertNotIn(b"127.0.0.1", read(SHIPPED))
        for name in ("WebView2Loader.dll", "THIRD-PARTY-NOTICES.txt"):
            with self.subTest(name):
                self.assertEqual(read(os.path.join(SETUP_FILES, name)), read(os.path.join(os.path.dirname(SHIPPED), name)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
