"""Reads quillane.exe's resources and imports back from the built file and checks them: icon
group 32512 with its seven PNG images, the version block, the manifest, and the DLLs the
program imports (system DLLs only; WebView2Loader.dll is bound at run time, never imported).

    check_resources.py <quillane.exe>
"""

import os
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

EXE = sys.argv[1] if len(sys.argv) > 1 else ""
# The version the build declares (CTest passes it), never a copy of it.
VERSION = os.environ["QUILLANE_VERSION"]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "shlwapi.dll", "shcore.dll", "ole32.dll",
               "advapi32.dll", "bcrypt.dll", "normaliz.dll", "msvcrt.dll",
               # The IP helper: news of the machine's address changes (NotifyAddrChange).
               "iphlpapi.dll",
               # The program's own dialogs (TaskDialogIndirect), Common Controls 6 as the manifest asks.
               "comctl32.dll",
               # The Windows Runtime's activation and strings (toasts): API sets of every Windows 10.
               "api-ms-win-core-winrt-l1-1-0.dll", "api-ms-win-core-winrt-string-l1-1-0.dll"}


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def entries(self, kind):
        for directory in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if directory.id == kind:
                return {name.id: name for name in directory.directory.entries}
        return {}

    def data(self, entry):
        leaf = entry.directory.entries[0].data.struct
        return self.pe.get_data(leaf.OffsetToData, leaf.Size)

    def test_gui_subsystem(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_icon_group_32512_holds_seven_png_images(self):
        groups = self.entries(RT_GROUP_ICON)
        self.assertIn(32512, groups)
        group = self.data(groups[32512])
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 7))
        icons = self.entries(RT_ICON)
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(width or 256)
            self.assertEqual(width, height)
            self.assertEqual(bits, 32)
            image = self.data(icons[icon_id])
            self.assertEqual(len(image), size)
            self.assertTrue(image.startswith(PNG_SIGNATURE), f"image {i} is not PNG")
            png_width, png_height = struct.unpack(">II", image[16:24])
            self.assertEqual((png_width, png_height), (width or 256, height or 256))
        self.assertEqual(sizes, [16, 24, 32, 48, 64, 128, 256])

    def test_version_block(self):
        info = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(part) for part in VERSION.split("."))
        numbers = (major << 16 | minor, patch << 16)  # x.y.z.0 in two 32-bit halves
        self.assertEqual((info.FileVersionMS, info.FileVersionLS), numbers)
        self.assertEqual((info.ProductVersionMS, info.ProductVersionLS), numbers)
        self.assertEqual(info.FileOS, 0x00040004)  # VOS_NT_WINDOWS32
        self.assertEqual(info.FileType, 1)  # VFT_APP
        tables = {}
        translations = []
        for file_info in self.pe.FileInfo[0]:
            if file_info.Key == b"StringFileInfo":
                for table in file_info.StringTable:
                    tables[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
            elif file_info.Key == b"VarFileInfo":
                for var in file_info.Var:
                    translations.extend(value for value in var.entry.values())
        self.assertEqual([lang.lower() for lang in tables], [b"000004b0"])
        self.assertEqual(next(iter(tables.values())), {
            "CompanyName": "Montavel",
            "FileDescription": "Quillane",
            "FileVersion": VERSION,
            "ProductName": "Quillane",
            "ProductVersion": VERSION,
        })
        self.assertEqual([str(t) for t in translations], ["0x0000 0x04b0"])

    def test_manifest(self):
        manifests = self.entries(RT_MANIFEST)
        self.assertEqual(list(manifests), [1])
        root = ET.fromstring(self.data(manifests[1]))
        ns = {"asm": "urn:schemas-microsoft-com:asm.v1"}
        identities = root.findall("asm:dependency/asm:dependentAssembly/asm:assemblyIdentity", ns)
        self.assertEqual([i.attrib for i in identities], [{
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}])
        # Windows 10 and 11 as the systems it was made for, and each monitor's own scale.
        compatibility = "urn:schemas-microsoft-com:compatibility.v1"
        supported = root.findall(f"{{{compatibility}}}compatibility/{{{compatibility}}}application/"
                                 f"{{{compatibility}}}supportedOS")
        self.assertEqual([s.attrib["Id"] for s in supported], ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])
        settings = root.find("{urn:schemas-microsoft-com:asm.v3}application/"
                             "{urn:schemas-microsoft-com:asm.v3}windowsSettings")
        self.assertIsNotNone(settings)
        aware = settings.find("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
        awareness = settings.find("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertEqual(aware.text.strip(), "true/pm")
        self.assertEqual([v.strip() for v in awareness.text.split(",")][0], "PerMonitorV2")
        # Nothing else: no execution level.
        self.assertEqual(sorted(child.tag.split("}")[1] for child in root), ["application", "compatibility", "dependency"])

    def test_starts_on_the_oldest_supported_windows(self):
        # Windows 10 version 1607 is the oldest the program supports (README). A function
        # imported by name that it lacks stops the program before its first line; these came
        # later, and the program reaches the same ends with older ones or the manifest.
        later = {
            "user32.dll": {"SetProcessDpiAwarenessContext", "GetDpiAwarenessContextForProcess",
                           "GetSystemDpiForProcess", "GetDpiFromDpiAwarenessContext", "SetThreadDpiHostingBehavior",
                           "GetThreadDpiHostingBehavior", "SetDialogDpiChangeBehavior", "GetDialogDpiChangeBehavior",
                           "SetDialogControlDpiChangeBehavior", "GetDialogControlDpiChangeBehavior"},
            "kernel32.dll": {"VirtualAlloc2", "MapViewOfFile3", "SetProcessDynamicEHContinuationTargets",
                             "SetProcessDynamicEnforcedCetCompatibleRanges", "GetMachineTypeAttributes",
                             "GetProcessDefaultCpuSetMasks"},
        }
        for entry in self.pe.DIRECTORY_ENTRY_IMPORT:
            dll = entry.dll.decode().lower()
            names = {i.name.decode() for i in entry.imports if i.name}
            self.assertEqual(names & later.get(dll, set()), set(), dll)
            self.assertTrue(all(i.name for i in entry.imports), f"{dll}: imported by ordinal")

    def test_stays_under_640_kib(self):
        # The shipped, stripped program (the Release build links with -s). It was under 512 KiB
        # before toasts, failure boxes, the web view's rebuild and the in-page navigation watch,
        # and under 544 KiB before the page's dialogs became the program's (the question before
        # closing unsaved work, alert, confirm and prompt), the window kept its place, the badge
        # was drawn and the window got its own page for a service it cannot reach (606,208 bytes
        # then), and under 608 KiB before the diagnostic log and the view's self-removing event
        # subscriptions (638,464 bytes then); this bound keeps the next addition from growing it
        # unnoticed.
        self.assertEqual(self.pe.FILE_HEADER.PointerToSymbolTable, 0, "not stripped")
        self.assertLess(os.path.getsize(EXE), 640 * 1024)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported <= SYSTEM_DLLS, imported - SYSTEM_DLLS)
        self.assertNotIn("webview2loader.dll", imported)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
