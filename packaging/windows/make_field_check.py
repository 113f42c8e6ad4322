#!/usr/bin/python3
"""Packs the field check: its script, the demo's page and iframe it serves, its settings and the
setup of its program, in one folder inside a zip, each file dated at the source's date so that two
builds of one commit give the same zip.

    make_field_check.py <zip> <folder inside> <source date> <setup> <settings text> <file>...

<settings text> is the content of ajustes.txt: "name=value" items, each ended by "|" (a line
there); the other files keep their names.
"""

import os
import sys
import time
import zipfile


def main():
    zip_path, folder, epoch, setup, settings, *files = sys.argv[1:]
    # A zip stores local time to two seconds, from 1980 on.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    entries = [(os.path.basename(setup), open(setup, "rb").read()),
               ("ajustes.txt", settings.replace("|", "\r\n").encode("utf-8"))]
    for path in files:
        with open(path, "rb") as f:
            entries.append((os.path.basename(path), f.read()))
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(f"{folder}/{name}", stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    os.replace(partial, zip_path)


if __name__ == "__main__":
    main()
