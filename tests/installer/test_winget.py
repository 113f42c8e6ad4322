"""The package manager's manifest that the build writes beside the setup: the three files of
schema 1.6.0 with the fields the schema requires and the values it allows (encoded here, as
there is no network to fetch the schema), and what they say about this setup: its real SHA-256,
the per-user nullsoft installer with its silent switch, the uninstall key's name as the product
code, and Spanish texts in the es-ES default locale.

    test_winget.py <manifest folder> <setup.exe> <version> <app id>
"""

import hashlib
import os
import re
import sys
import unittest

import yaml

FOLDER, SETUP, VERSION, APP_ID = sys.argv[1:5]
del sys.argv[1:5]

PACKAGE = "Montavel.Quillane"
IDENTIFIER = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
PACKAGE_VERSION = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]{1,128}$')
LOCALE = re.compile(r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$")

# Each kind: its required fields, and every field the schema allows at the top level.
COMMON = {"PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"}
KINDS = {
    "version": (COMMON | {"DefaultLocale"}, COMMON | {"DefaultLocale"}),
    "installer": (COMMON | {"Installers"}, COMMON | {
        "Channel", "InstallerLocale", "Platform", "MinimumOSVersion", "InstallerType", "NestedInstallerType",
        "NestedInstallerFiles", "Scope", "InstallModes", "InstallerSwitches", "InstallerSuccessCodes",
        "ExpectedReturnCodes", "UpgradeBehavior", "Commands", "Protocols", "FileExtensions", "Dependencies",
        "PackageFamilyName", "ProductCode", "Capabilities", "RestrictedCapabilities", "Markets",
        "InstallerAbortsTerminal", "ReleaseDate", "InstallLocationRequired", "RequireExplicitUpgrade",
        "DisplayInstallWarnings", "UnsupportedOSArchitectures", "UnsupportedArguments", "AppsAndFeaturesEntries",
        "ElevationRequirement", "InstallationMetadata", "DownloadCommandProhibited", "Installers"}),
    "defaultLocale": (COMMON | {"PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"}, COMMON | {
        "PackageLocale", "Publisher", "PublisherUrl", "PublisherSupportUrl", "PrivacyUrl", "Author", "PackageName",
        "PackageUrl", "License", "LicenseUrl", "Copyright", "CopyrightUrl", "ShortDescription", "Description",
        "Moniker", "Tags", "Agreements", "ReleaseNotes", "ReleaseNotesUrl", "PurchaseUrl", "InstallationNotes",
        "Documentations", "Icons"}),
}
FILES = {"version": f"{PACKAGE}.yaml", "installer": f"{PACKAGE}.installer.yaml",
         "defaultLocale": f"{PACKAGE}.locale.es-ES.yaml"}
# Lengths the schema bounds, for the texts written here.
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512), "ShortDescription": (3, 256),
           "Description": (3, 10000), "ReleaseNotes": (1, 10000), "Moniker": (1, 40), "Copyright": (3, 512)}


def load(kind):
    with open(os.path.join(FOLDER, FILES[kind]), encoding="utf-8") as f:
        text = f.read()
    return text, yaml.safe_load(text)


class Manifest(unittest.TestCase):
    def test_each_file_has_the_schema_fields_and_no_other(self):
        self.assertEqual(sorted(os.listdir(FOLDER)), sorted(FILES.values()))
        for kind, (required, allowed) in KINDS.items():
            with self.subTest(kind):
                text, manifest = load(kind)
                self.assertTrue(text.startswith(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest."
                                                f"{kind}.1.6.0.schema.json\n"))
                self.assertLessEqual(required, manifest.keys())
                self.assertLessEqual(manifest.keys(), allowed)
                self.assertEqual(manifest["ManifestType"], kind)
                self.assertEqual(manifest["ManifestVersion"], "1.6.0")
                self.assertRegex(manifest["PackageIdentifier"], IDENTIFIER)
                self.assertEqual(manifest["PackageIdentifier"], PACKAGE)
                self.assertRegex(manifest["PackageVersion"], PACKAGE_VERSION)
                self.assertEqual(manifest["PackageVersion"], VERSION)
                for field, (low, high) in LENGTHS.items():
                    if field in manifest:
                        self.assertTrue(low <= len(manifest[field]) <= high, field)

    def test_the_installer_is_this_setup_for_the_user(self):
        _, manifest = load("installer")
        self.assertEqual(manifest["InstallerType"], "nullsoft")
        self.assertEqual(manifest["Scope"], "user")
        self.assertEqual(manifest["InstallerSwitches"]["Silent"], "/S")
        self.assertEqual(manifest["InstallerSwitches"]["SilentWithProgress"], "/S")
        self.assertLessEqual(set(manifest["InstallModes"]), {"interactive", "silent", "silentWithProgress"})
        self.assertIn(manifest["UpgradeBehavior"], {"install", "uninstallPrevious", "deny"})
        self.assertEqual(manifest["ProductCode"], APP_ID)
        self.assertEqual(manifest["AppsAndFeaturesEntries"],
                         [{"DisplayName": "Montavel Quillane", "Publisher": "Montavel", "DisplayVersion": VERSION,
                           "ProductCode": APP_ID}])
        self.assertRegex(manifest["ReleaseDate"], r"^\d{4}-\d{2}-\d{2}$")
        [installer] = manifest["Installers"]
        self.assertEqual(installer.keys(), {"Architecture", "InstallerUrl", "InstallerSha256"})
        self.assertEqual(installer["Architecture"], "x64")
        self.assertRegex(installer["InstallerUrl"], r"^https://[^\s]+/" + re.escape(os.path.basename(SETUP)) + "$")
        with open(SETUP, "rb") as f:
            self.assertEqual(installer["InstallerSha256"], hashlib.sha256(f.read()).hexdigest().upper())

    def test_the_default_locale_speaks_spanish(self):
        _, version = load("version")
        _, manifest = load("defaultLocale")
        self.assertEqual(version["DefaultLocale"], "es-ES")
        self.assertRegex(manifest["PackageLocale"], LOCALE)
        self.assertEqual(manifest["PackageLocale"], "es-ES")
        self.assertEqual(manifest["Publisher"], "Montavel")
        self.assertEqual(manifest["PackageName"], "Montavel Quillane")
        self.assertEqual(manifest["ShortDescription"], "Envoltorio de escritorio de Montavel Quillane")
        for field in ("Description", "ReleaseNotes", "License"):
            self.assertTrue(manifest[field].strip(), field)
        self.assertIn(VERSION, manifest["ReleaseNotes"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
