"""Raising the version takes nothing but project(VERSION): the tree configured with another
version (project()'s include hook sets it, as a raised project() line would), its version
checks built and run. A test that kept a copy of the shipped version fails here. The same plain
configure, without the presets, must not turn warnings into errors: a packager's compiler may
warn where ours does not.

    test_version_raised.py <source folder> <cmake> <ctest> <work folder>
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

SOURCE, CMAKE, CTEST, WORK = sys.argv[1:5]
del sys.argv[1:5]

RAISED = ("2", "13", "40")
VERSION = ".".join(RAISED)
# What project(VERSION 2.13.40) sets, set after project() has run.
RAISE = "".join(f"set({prefix}VERSION{suffix} {value})\n"
                for prefix in ("PROJECT_", "CMAKE_PROJECT_", "quillane_desktop_")
                for suffix, value in (("", VERSION), ("_MAJOR", RAISED[0]), ("_MINOR", RAISED[1]),
                                      ("_PATCH", RAISED[2])))
# The tests that check the program's version: the configuration's and the command table's.
CHECKS = r"^(ApplicationConfig|CommandTable)\."


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(" ".join(command) + "\n" + done.stdout + done.stderr)
    return done.stdout


class VersionRaised(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        raise_file = os.path.join(WORK, "raise-version.cmake")
        with open(raise_file, "w", encoding="utf-8") as f:
            f.write(RAISE)
        # Only the core and its unit tests; no optimisation, the quickest to compile.
        run(CMAKE, "-S", SOURCE, "-B", WORK, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=", "-DQUILLANE_BUILD_SHELL=OFF",
            "-DQUILLANE_BUILD_TESTS=ON", "-DQUILLANE_FIELD_CHECK_TESTS=OFF",
            f"-DCMAKE_PROJECT_quillane_desktop_INCLUDE={raise_file}")

    def test_the_build_declares_the_raised_version(self):
        with open(os.path.join(WORK, "generated", "product", "product.h"), encoding="utf-8") as f:
            self.assertIn(f'std::string_view version = "{VERSION}";', f.read())

    def test_the_version_checks_pass_with_it(self):
        run(CMAKE, "--build", WORK, "--target", "config_tests", "-j", "2")
        out = run(CTEST, "--test-dir", WORK, "-R", CHECKS, "--output-on-failure")
        self.assertIn("100% tests passed", out)
        self.assertIn("ApplicationConfig.VersionIsIndependentOfClientVersion", out)

    def test_a_plain_configure_keeps_warnings_as_warnings(self):
        with open(os.path.join(WORK, "compile_commands.json"), encoding="utf-8") as f:
            commands = [entry["command"] for entry in json.load(f)]
        self.assertTrue(any("-Wall" in command for command in commands))
        self.assertFalse([command for command in commands if "-Werror" in command])


if __name__ == "__main__":
    unittest.main()
