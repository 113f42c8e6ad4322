"""The signed setup: a throwaway certificate authority and code-signing certificate made here
with openssl sign a setup made as the build makes it. Every program it carries, its uninstaller
and the setup itself verify against that authority, a tampered copy does not, the Microsoft
loader is packed as it came, and the signed setup installs and uninstalls under Wine as the
unsigned one does. Without a certificate the same script signs nothing and says so once.

    test_signing.py <make-setup.sh> <program folder> <dialog_helper.exe>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MAKE_SETUP, PROGRAM, HELPER = sys.argv[1:4]
del sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="quillane-signing.")
PASSWORD = "contraseña de prueba"
CA = os.path.join(WORK, "ca.pem")
UNSIGNED_NOTE = "Sin certificado de firma"


def run(*args, env=None):
    return subprocess.run(args, capture_output=True, text=True, env=env, timeout=600)


def openssl(*args):
    done = run("openssl", *args)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {args[0]}: {done.stderr}")


def make_certificates():
    """A CA and a code-signing certificate issued by it, the latter in a PKCS#12 file."""
    def path(name):
        return os.path.join(WORK, name)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out", CA, "-days", "2",
            "-subj", "/CN=Quillane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("code.key"), "-out", path("code.csr"),
            "-subj", "/CN=Montavel test/O=Montavel")
    with open(path("code.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", path("code.csr"), "-CA", CA, "-CAkey", path("ca.key"), "-CAcreateserial",
            "-days", "2", "-extfile", path("code.ext"), "-out", path("code.pem"))
    with open(path("password"), "w") as f:
        f.write(PASSWORD)
    openssl("pkcs12", "-export", "-inkey", path("code.key"), "-in", path("code.pem"), "-certfile", CA,
            "-out", path("code.p12"), "-passout", "file:" + path("password"))
    os.remove(path("password"))
    return path("code.p12")


def make_setup(name, **signing):
    """Makes a setup into WORK/<name>/ as the build does, with the signing variables given
    (and none inherited)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLANE_SIGN_")}
    env.update(signing)
    folder = os.path.join(WORK, name)
    setup = os.path.join(folder, "instalador.exe")
    done = run("sh", MAKE_SETUP, setup, os.path.join(folder, "archivos"), env=env)
    return done, setup, os.path.join(folder, "archivos")


def verify(path):
    return run("osslsigncode", "verify", "-CAfile", CA, "-in", path)


PKCS12 = make_certificates()
SIGNED_RUN, SIGNED_SETUP, SIGNED_FILES = make_setup(
    "firmado", QUILLANE_SIGN_PKCS12=PKCS12, QUILLANE_SIGN_PASSWORD=PASSWORD)
if SIGNED_RUN.returncode != 0:
    sys.exit(f"the signed setup could not be made:\n{SIGNED_RUN.stdout}{SIGNED_RUN.stderr}")

# The setup tests' own installing and checking, pointed at the signed setup.
sys.argv[1:1] = [SIGNED_SETUP, SIGNED_FILES, HELPER]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_setup  # noqa: E402


def tampered(path):
    """A copy of the file with one byte changed in the middle (in its code or packed data)."""
    copy = os.path.join(WORK, "alterado-" + os.path.basename(path))
    shutil.copyfile(path, copy)
    with open(copy, "r+b") as f:
        f.seek(os.path.getsize(copy) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))
    return copy


class SignedFiles(unittest.TestCase):
    def test_each_signed_file_verifies_and_a_tampered_one_does_not(self):
        self.assertNotIn(UNSIGNED_NOTE, SIGNED_RUN.stdout)
        for path in (os.path.join(SIGNED_FILES, "quillane.exe"), os.path.join(SIGNED_FILES, "make_shortcut.exe"),
                     SIGNED_SETUP):
            with self.subTest(os.path.basename(path)):
                good = verify(path)
                self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
                self.assertIn("Message digest algorithm  : SHA256", good.stdout)
                self.assertIn("Timestamp is not available", good.stdout)
                bad = verify(tampered(path))
                self.assertNotEqual(bad.returncode, 0, bad.stdout)

    def test_the_loader_is_packed_as_its_maker_signed_it(self):
        self.assertEqual(test_setup.digest(os.path.join(SIGNED_FILES, "WebView2Loader.dll")),
                         test_setup.digest(os.path.join(PROGRAM, "WebView2Loader.dll")))

    def test_a_wrong_password_stops_the_build_with_nothing_made(self):
        done, setup, _ = make_setup("clave-mala", QUILLANE_SIGN_PKCS12=PKCS12, QUILLANE_SIGN_PASSWORD="otra")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("could not sign", done.stderr)
        self.assertNotIn("otra", done.stdout + done.stderr)
        self.assertFalse(os.path.exists(setup))


class Unsigned(unittest.TestCase):
    def test_without_a_certificate_nothing_is_signed_and_it_is_said_once(self):
        done, setup, files = make_setup("sin-firma")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((done.stdout + done.stderr).count(UNSIGNED_NOTE), 1, done.stdout)
        for path in (os.path.join(files, "quillane.exe"), setup):
            with self.subTest(os.path.basename(path)):
                self.assertIn("No signature found", verify(path).stdout + verify(path).stderr)
        self.assertEqual(test_setup.digest(os.path.join(files, "quillane.exe")),
                         test_setup.digest(os.path.join(PROGRAM, "quillane.exe")))


class SignedSetupInstalls(test_setup.SetupTestCase):
    def test_installs_with_a_signed_uninstaller_and_uninstalls(self):
        self.assertEqual(self.install(), 0)
        self.assert_installed(test_setup.DEFAULT_DIR)
        uninstaller = os.path.join(test_setup.unix_path(test_setup.DEFAULT_DIR), "desinstalar.exe")
        good = verify(uninstaller)
        self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
        self.assertNotEqual(verify(tampered(uninstaller)).returncode, 0)
        self.uninstall()
        self.assert_nothing_left()


if __name__ == "__main__":
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
