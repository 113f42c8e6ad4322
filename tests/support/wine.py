"""Windows programs under Wine, for the tests of the Windows program (tests/windows) and of its
setup (tests/installer), and for CTest, which runs each Windows test program through this file
(`wine.py <program> <arguments>`, the cross-build's emulator). The prefix, the display and the
Wine server are the ones that scripts/windows-tests.sh made for the run; nothing here starts or
ends them.

A program's output goes to files, not pipes: Wine's own helper processes (the desktop, the
browser launcher) and programs started beside it can inherit a pipe and outlive the program,
so the pipe would never close. Only the program's own exit is waited for.
"""

import os
import subprocess
import sys
import tempfile
import time

WAIT = 120  # seconds for one program or one condition; generous for a loaded machine


class Run:
    """One Windows program started under Wine, its standard output and error read once it ends."""

    def __init__(self, *args, env=None):
        self.args = args
        self.stdout = self.stderr = None
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(["wine", *args], stdin=subprocess.DEVNULL, stdout=self._out,
                                        stderr=self._err, env=env)

    def wait(self, timeout=WAIT):
        """Waits for the program's end (killing it after timeout seconds, and raising
        subprocess.TimeoutExpired) and reads what it wrote."""
        try:
            self.process.wait(timeout=timeout)
        finally:
            self.stop()
        return self

    def stop(self):
        """Ends the program if it still runs; what it wrote is read either way."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.stdout is None:
            self.stdout_bytes, self.stderr_bytes = self._read(self._out), self._read(self._err)
            self.stdout = self.stdout_bytes.decode("utf-8", errors="replace")
            self.stderr = self.stderr_bytes.decode("utf-8", errors="replace")

    def running(self):
        return self.process.poll() is None

    @property
    def returncode(self):
        return self.process.returncode

    @staticmethod
    def _read(f):
        f.seek(0)
        data = f.read()
        f.close()
        return data


def start(*args, env=None):
    """Starts a Windows program (a Unix path or a Windows one) and returns at once."""
    return Run(*args, env=env)


def run(*args, timeout=WAIT, env=None):
    """Runs a Windows program to its end: returncode, stdout and stderr."""
    return Run(*args, env=env).wait(timeout)


class DialogHelper:
    """tests/windows/dialog_helper.exe: reads, counts and presses the windows of other programs
    (see its source for the commands)."""

    def __init__(self, path, timeout=WAIT):
        self.path = path
        self.timeout = timeout

    def __call__(self, *args):
        # Its own waits are given in its arguments; this one only bounds a helper that hangs.
        return run(self.path, *args, timeout=self.timeout + 60)


def unix_path(windows_path):
    return run("winepath", "-u", windows_path).stdout.strip()


def windows_path(unix_path):
    return run("winepath", "-w", unix_path).stdout.strip()


def windows_folder(variable):
    """A folder of the prefix's user as Windows names it (LOCALAPPDATA, APPDATA...)."""
    return run("cmd", "/c", "echo", f"%{variable}%").stdout.strip()


def wait_until(condition, what, timeout=WAIT, interval=0.3, context=lambda: ""):
    """Polls condition until it holds; raises AssertionError naming what, with context()'s text."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}{context()}")
        time.sleep(interval)


def run_test_program(args):
    """A test program for CTest, its output passed on and its status returned, however long it
    runs. Wine on a busy machine now and then fails to start a program at all: it ends with an
    error status before the program has printed a byte. Such a start, and only such a start, is
    tried once more, with Wine's own errors shown then. A program that ran and failed, however
    early, keeps its result."""
    done = run(*args, timeout=None)
    if done.returncode != 0 and not done.stdout_bytes and not done.stderr_bytes:
        print(f"wine.py: Wine ended {args[0]} with status {done.returncode} before it printed anything; "
              "starting it once more", file=sys.stderr, flush=True)
        done = run(*args, timeout=None, env=dict(os.environ, WINEDEBUG="err+all"))
    # As the program wrote them: a test may look for its exact bytes.
    sys.stdout.buffer.write(done.stdout_bytes)
    sys.stdout.flush()
    sys.stderr.buffer.write(done.stderr_bytes)
    return done.returncode


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: wine.py <Windows program> [arguments]")
    sys.exit(run_test_program(sys.argv[1:]))
