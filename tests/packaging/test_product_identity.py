"""The product's identity is declared once, in the top CMakeLists.txt: a build configured with
another name, vendor, package name and runtime address shows those, and only those, in every
file that is made from the declaration (the program's product.h, the Windows resources, the Linux
desktop entry, metainfo, manual pages and changelog). A place that kept a copy of its own would
still show the shipped identity here.

    test_product_identity.py <source folder> <cmake> <work folder>
"""

import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE, CMAKE, WORK = sys.argv[1:4]
del sys.argv[1:4]

DECLARED = {
    "QUILLANE_PRODUCT_NAME": "Prueba",
    "QUILLANE_VENDOR": "Otra",
    "QUILLANE_PACKAGE_NAME": "prueba-escritorio",
    "QUILLANE_RUNTIME_DOWNLOAD_PAGE": "https://runtime.example.invalid/",
}
TITLE = "Otra Prueba"


def configure():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    command = [CMAKE, "-S", SOURCE, "-B", WORK, "-G", "Ninja", "-DQUILLANE_BUILD_TESTS=OFF",
               "-DQUILLANE_APP_ID=com.example.prueba"] + [f"-D{k}={v}" for k, v in DECLARED.items()]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(done.stdout + done.stderr)
    with open(os.path.join(WORK, "CMakeCache.txt"), encoding="utf-8") as f:
        cache = f.read()
    return re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", cache, re.M).group(1), \
        re.search(r"^CMAKE_PROJECT_DESCRIPTION:\w+=(.*)$", cache, re.M).group(1)


VERSION, DESCRIPTION = configure()
GENERATED = os.path.join(WORK, "generated")


def read(*path):
    with open(os.path.join(GENERATED, *path), encoding="utf-8") as f:
        return f.read()


class ProductIdentity(unittest.TestCase):
    def test_the_program_takes_the_declaration(self):
        header = read("product", "product.h")
        for name, value in [("name", "Prueba"), ("vendor", "Otra"), ("title", TITLE),
                            ("description", DESCRIPTION), ("version", VERSION),
                            ("package_name", "prueba-escritorio")]:
            self.assertIn(f'std::string_view {name} = "{value}";', header)
        self.assertIn(f'title_wide = L"{TITLE}";', header)
        self.assertIn('runtime_download_page = L"https://runtime.example.invalid/";', header)

    def test_the_windows_version_block_takes_the_declaration(self):
        rc = read("resources", "quillane.rc")
        numbers = ", ".join(VERSION.split(".")) + ", 0"
        self.assertIn(f"FILEVERSION {numbers}", rc)
        self.assertIn(f"PRODUCTVERSION {numbers}", rc)
        strings = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc))
        self.assertEqual(strings, {"CompanyName": "Otra", "FileDescription": "Prueba", "FileVersion": VERSION,
                                   "ProductName": "Prueba", "ProductVersion": VERSION})

    def test_the_desktop_entry_and_the_metainfo_take_the_declaration(self):
        entry = dict(line.split("=", 1) for line in read("packaging", "com.example.prueba.desktop").splitlines()
                     if "=" in line)
        self.assertEqual(entry["Name"], "Prueba")
        self.assertEqual(entry["GenericName"], TITLE)
        self.assertEqual(entry["Comment"], DESCRIPTION)
        self.assertEqual(entry["Keywords"], "Otra;Prueba;")
        root = ElementTree.parse(os.path.join(GENERATED, "packaging", "com.example.prueba.metainfo.xml")).getroot()
        self.assertEqual(root.findtext("name"), "Prueba")
        self.assertEqual(root.findtext("summary"), DESCRIPTION)
        self.assertEqual(root.findtext("developer_name"), "Otra")

    def test_the_manual_pages_and_the_changelog_take_the_declaration(self):
        for page in ("quillane.1", "quillane-diag.1"):
            self.assertTrue(read("packaging", page).splitlines()[0].endswith('"" "Otra" "Prueba"'), page)
        changelog = read("packaging", "changelog")
        self.assertTrue(changelog.startswith(f"prueba-escritorio ({VERSION}) "), changelog)
        self.assertIn(" -- Otra <", changelog)


class IdentifierCheck(unittest.TestCase):
    """The identifier has one rule, for every shell: lower-case reverse DNS, each label starting
    with a letter, at most 255 characters. Anything else stops the configure and says why."""

    def test_a_bad_identifier_stops_the_configure(self):
        work = WORK + "-identifier"
        long_one = "com." + "a" * 250 + ".b"  # 256 characters
        for identifier in ("Com.example.prueba", "com.example.Prueba", "com.example_prueba", "com", "com.1example",
                           long_one):
            shutil.rmtree(work, ignore_errors=True)
            done = subprocess.run([CMAKE, "-S", SOURCE, "-B", work, "-G", "Ninja", "-DQUILLANE_BUILD_TESTS=OFF",
                                   f"-DQUILLANE_APP_ID={identifier}"], capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0, identifier)
            self.assertIn("QUILLANE_APP_ID must be a lower-case reverse-DNS identifier", done.stderr, identifier)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
