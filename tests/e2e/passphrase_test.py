#!/usr/bin/env python3
"""qdbtool's passphrases against OpenSSL's on this system, both ways, and
asked at a terminal without echo.

    passphrase_test.py QDBTOOL
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import qdbtool

# A passphrase source's bytes, and the passphrase OpenSSL takes from them
# (checked against OpenSSL's pass: below).
SOURCES = [
    ("LF", b"correct horse\n", b"correct horse"),
    ("CR LF", b"correct horse\r\n", b"correct horse\r"),
    ("no line end", b"correct horse", b"correct horse"),
    ("several lines", b"correct horse\nbattery\nstaple\n", b"correct horse"),
    ("blanks kept", b" correct horse \n", b" correct horse "),
    ("longest", b"p" * 1023 + b"\n", b"p" * 1023),
]


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], capture_output=True, **kwargs)


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class AsOpenssl(Folder):
    @classmethod
    def setUpClass(cls):
        cls.params = tempfile.NamedTemporaryFile(suffix=".pem")
        subprocess.run(["openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
                        "dsa_paramgen_bits:1024", "-pkeyopt", "dsa_paramgen_q_bits:160",
                        "-out", cls.params.name], check=True, capture_output=True)

    def source(self, kind, data):
        """The source argument and the descriptors a run needs for it."""
        path = self.write("passphrase", data)
        if kind == "file":
            return "file:" + path, {}
        fd = os.open(path, os.O_RDONLY)
        self.addCleanup(os.close, fd)
        return f"fd:{fd}", {"pass_fds": (fd,)}

    def rewind(self, extra):
        for fd in extra.get("pass_fds", ()):
            os.lseek(fd, 0, os.SEEK_SET)

    def test_our_keys_open_in_openssl_and_openssl_keys_in_ours(self):
        signed = self.write("file.txt", b"text\n")
        for kind in ("file", "fd"):
            for name, data, passphrase in SOURCES:
                with self.subTest(kind=kind, source=name):
                    source, extra = self.source(kind, data)
                    keys = tempfile.mkdtemp(dir=self.folder.name)
                    proc = qdbtool.run("keygen", "--out-dir", keys, "--encrypt", "--passout", source,
                                       **extra)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    ours = os.path.join(keys, "qdb-private.pem")
                    self.rewind(extra)
                    self.assertEqual(openssl("pkey", "-in", ours, "-noout", "-passin", source,
                                             **extra).returncode, 0)
                    self.assertEqual(openssl("pkey", "-in", ours, "-noout", "-passin",
                                             b"pass:" + passphrase).returncode, 0, "the passphrase taken")

                    theirs = os.path.join(keys, "openssl.pem")
                    self.rewind(extra)
                    self.assertEqual(openssl("genpkey", "-paramfile", self.params.name,
                                             "-aes256", "-pass", source, "-out", theirs,
                                             **extra).returncode, 0)
                    self.rewind(extra)
                    proc = qdbtool.run("sign", "--kind", "text-dsa", "--key", theirs, "--passin",
                                       source, signed, **extra)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    with open(signed, "wb") as f:
                        f.write(b"text\n")

    def test_refused_sources(self):
        zero = os.open("/dev/zero", os.O_RDONLY)
        self.addCleanup(os.close, zero)
        cases = [  # keygen's --passout, what reaches it, exit code, what it says
            ("file:" + self.write("empty", b""), {}, 65, "holds no passphrase"),
            ("file:" + self.write("blank", b"\n"), {}, 65, "empty passphrase"),
            ("file:" + self.write("long", b"p" * 1024 + b"\n"), {}, 65, "at most 1023 bytes"),
            ("file:" + self.write("nul", b"ab\0cd\n"), {}, 65, "NUL byte"),
            # A source that never ends stops at the longest passphrase.
            (f"fd:{zero}", {"pass_fds": (zero,)}, 65, "at most 1023 bytes"),
            ("env:QDB_LONG_PASSPHRASE", {"env": dict(os.environ, QDB_LONG_PASSPHRASE="p" * 1024)},
             65, "at most 1023 bytes"),
            ("file:" + self.path("missing"), {}, 74, "No such file"),
        ]
        for source, extra, code, message in cases:
            with self.subTest(source=source):
                keys = tempfile.mkdtemp(dir=self.folder.name)
                proc = qdbtool.run("keygen", "--out-dir", keys, "--encrypt", "--passout", source,
                                   timeout=30, **extra)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertEqual(os.listdir(keys), [], "no key is written")


class Terminal(Folder):
    """qdbtool on a pseudo-terminal: what the terminal shows is all read from it."""

    def start(self, *args):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([qdbtool.PATH, *args], stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True)
        self.addCleanup(proc.kill)
        return proc, master, slave

    def read_until(self, master, text):
        shown = b""
        deadline = time.monotonic() + 30
        while text not in shown and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                shown += os.read(master, 4096)
        self.assertIn(text, shown)
        return shown

    def type_unechoed(self, master, slave, line):
        """Types `line` once the program has turned the echo off."""
        deadline = time.monotonic() + 30
        while termios.tcgetattr(slave)[3] & termios.ECHO and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "echo turned off")
        os.write(master, line)

    def finish(self, proc, master, slave):
        code = proc.wait(timeout=60)
        shown = b""
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo back on")
        os.close(slave)
        return code, shown

    def converse(self, args, answers):
        proc, master, slave = self.start(*args)
        shown = b""
        for prompt, answer in answers:
            if prompt:
                shown += self.read_until(master, prompt)
            self.type_unechoed(master, slave, answer)
        code, rest = self.finish(proc, master, slave)
        return code, shown + rest

    def test_keygen_asks_twice_unechoed(self):
        cases = [  # the two answers, exit code
            (b"secret words\n", b"secret words\n", 0),
            (b"secret words\n", b"other words\n", 65),
            (b"\n", b"\n", 65),
        ]
        for first, second, code in cases:
            with self.subTest(first=first, second=second):
                keys = tempfile.mkdtemp(dir=self.folder.name)
                status, shown = self.converse(["keygen", "--out-dir", keys, "--encrypt"],
                                              [(b"Enter PEM pass phrase:", first),
                                               (b"Verifying - Enter PEM pass phrase:", second)])
                self.assertEqual(status, code, shown)
                self.assertNotIn(b"words", shown, "the passphrase is not shown")
                if code == 0:
                    key = os.path.join(keys, "qdb-private.pem")
                    self.assertEqual(openssl("pkey", "-in", key, "-noout", "-passin",
                                             "pass:secret words").returncode, 0)

    def test_an_interrupted_prompt_gives_the_echo_back(self):
        keys = tempfile.mkdtemp(dir=self.folder.name)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                proc, master, slave = self.start("keygen", "--out-dir", keys, "--encrypt")
                self.read_until(master, b"Enter PEM pass phrase:")
                self.type_unechoed(master, slave, b"secret")
                proc.send_signal(sig)
                code, _ = self.finish(proc, master, slave)
                self.assertEqual(code, -sig)
                self.assertEqual(os.listdir(keys), [])

    def test_sign_asks_for_an_encrypted_key_and_fd0_does_not_echo(self):
        keys = self.path("keys")
        self.write("passphrase", b"secret words\n")
        qdbtool.run("keygen", "--out-dir", keys, "--encrypt", "--passout",
                    "file:" + self.path("passphrase"), check=True)
        key = os.path.join(keys, "qdb-private.pem")
        for passin, prompt in ((None, b"Enter pass phrase for " + key.encode() + b":"), ("fd:0", None)):
            with self.subTest(passin=passin):
                signed = self.write("file.txt", b"text\n")
                args = ["sign", "--kind", "text-dsa", "--key", key, signed]
                if passin:
                    args[-1:-1] = ["--passin", passin]
                status, shown = self.converse(args, [(prompt, b"secret words\n")])
                self.assertEqual(status, 0, shown)
                self.assertNotIn(b"words", shown, "the passphrase is not shown")


if __name__ == "__main__":
    qdbtool.use(sys.argv.pop(1))
    unittest.main(verbosity=2)
