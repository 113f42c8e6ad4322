"""The release as the Linux package describes it: the newest release of the AppStream metainfo and
the top entry of the Debian changelog name this version and the source's date (the last commit's,
or SOURCE_DATE_EPOCH), so no release goes out under an older one's date. The changelog is read
with Debian's own parser.

    test_release_metadata.py <metainfo.xml> <changelog> <version> <source date (seconds)>
"""

import datetime
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

METAINFO, CHANGELOG, VERSION, EPOCH = sys.argv[1:5]
del sys.argv[1:5]
SOURCE_DATE = datetime.datetime.fromtimestamp(int(EPOCH), datetime.timezone.utc)


class ReleaseMetadata(unittest.TestCase):
    def test_the_newest_metainfo_release_is_this_version_on_the_source_date(self):
        releases = ElementTree.parse(METAINFO).getroot().findall("./releases/release")
        self.assertTrue(releases)
        # AppStream lists releases newest first.
        newest = releases[0]
        self.assertEqual(newest.get("version"), VERSION)
        self.assertEqual(newest.get("date"), SOURCE_DATE.strftime("%Y-%m-%d"))
        # Only one source of truth: no second, hand-written entry for the same version.
        self.assertEqual([r.get("version") for r in releases].count(VERSION), 1)

    def test_the_changelog_entry_is_this_version_at_the_source_time(self):
        fields = {}
        output = subprocess.run(["dpkg-parsechangelog", "-l", CHANGELOG], check=True, capture_output=True,
                                text=True).stdout
        for line in output.splitlines():
            if not line.startswith(" "):
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        self.assertEqual(fields["Source"], "quillane-desktop")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(int(fields["Timestamp"]), int(EPOCH))


if __name__ == "__main__":
    unittest.main(verbosity=2)
