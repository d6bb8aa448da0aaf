#!/usr/bin/env python3
"""qdbtool inspect and sign on the updaters of each build, and the release's
check that no updater leaves that would refuse itself.

    updater_tool_test.py QDBTOOL BUILD_DIR CHECK_UPDATERS [WINDOWS_BUILD_DIR...]

A build's updater is BUILD/updater/qdbupdate[.exe] and its key pair is in
BUILD/keys (the development pair a build makes for itself).
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import qdbtool

CHECK_UPDATERS = None
BUILDS = []  # (name, build folder, updater file name)


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def fingerprint(public_pem):
    return hashlib.sha256(openssl("pkey", "-pubin", "-in", public_pem, "-outform", "DER")).hexdigest()


def der_integers(der):
    """r and s of a DER DSA signature."""
    assert der[0] == 0x30
    at = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    values = []
    for _ in range(2):
        assert der[at] == 0x02
        length = der[at + 1]
        values.append(int.from_bytes(der[at + 2:at + 2 + length], "big"))
        at += 2 + length
    return values


def binary_trailer(content, private_pem):
    """A BinaryDsa trailer made by OpenSSL: r and s over the MD5 of content."""
    with tempfile.NamedTemporaryFile() as digest:
        digest.write(hashlib.md5(content).digest())
        digest.flush()
        r, s = der_integers(openssl("pkeyutl", "-sign", "-inkey", private_pem, "-in", digest.name))
    return r.to_bytes(20, "big") + s.to_bytes(20, "big") + b"KRVSignd"


class Updaters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qdb-updater-tool-")
        params, cls.wrong_key = (os.path.join(cls.dir, n) for n in ("params.pem", "wrong.pem"))
        openssl("genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
                "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", params)
        openssl("genpkey", "-paramfile", params, "-out", cls.wrong_key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def copy(self, name, build, updater, content=None):
        path = os.path.join(self.dir, f"{name}-{updater}")
        if content is None:
            shutil.copy(os.path.join(build, "updater", updater), path)
        else:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def unsigned(self, name, build, updater):
        """The updater as linked: its own file without the trailer."""
        with open(os.path.join(build, "updater", updater), "rb") as f:
            content = f.read()
        self.assertEqual(content[-8:], b"KRVSignd")
        return content[:-48]

    def test_inspect_shows_key_trailer_and_self_check(self):
        for name, build, updater in BUILDS:
            with self.subTest(name):
                path = self.copy(name, build, updater)
                shown = qdbtool.run("inspect", path)
                self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
                key = fingerprint(os.path.join(build, "keys", "development-public.pem"))
                self.assertIn(f"built-in key: SHA-256 {key}\n", shown.stdout)
                size = os.path.getsize(path)
                self.assertIn(f"trailer: BinaryDsa, signed length {size - 48}\n", shown.stdout)
                self.assertIn("self-check: valid", shown.stdout)
                if updater.endswith(".exe"):
                    self.assertWindowsVersion(shown.stdout, build)
                report = json.loads(qdbtool.run("inspect", "--json", path).stdout)
                self.assertEqual((report["built_in_key"], report["trailer"], report["self_check"],
                                  report["accepts_itself"]),
                                 (key, {"kind": "BinaryDsa", "signed_length": size - 48}, "valid", True))
                self.assertEqual(report["version_resource"] is None, not updater.endswith(".exe"))

    def assertWindowsVersion(self, shown, build):
        with open(os.path.join(build, "version_info.txt")) as f:
            values = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        version = values["FileVersion"]
        self.assertIn(f"  file version     {version}.0\n", shown)
        self.assertIn(f"  product version  {version}.0\n", shown)
        for key in ("FileVersion", "ProductVersion"):
            self.assertIn(f"  {key:<16} {values[key]}\n", shown)
        self.assertIn("  OriginalFilename qdbupdate.exe\n", shown)

    def test_stripped_and_damaged_updaters(self):
        name, build, updater = BUILDS[0]
        content = self.unsigned(name, build, updater)
        path = self.copy(name, build, updater, content)
        subprocess.run(["strip", path], check=True)
        with self.subTest("stripped, then signed"):
            signed = qdbtool.run("sign", "--kind", "binary", "--key",
                                 os.path.join(build, "keys", "development-private.pem"), path)
            self.assertEqual(signed.returncode, 0, signed.stderr)
            shown = qdbtool.run("inspect", path)
            self.assertEqual(shown.returncode, 0, shown.stdout)
        with self.subTest("unsigned"):
            shown = qdbtool.run("inspect", self.copy(name, build, updater, content))
            self.assertEqual(shown.returncode, 1, shown.stdout)
            self.assertIn("trailer: none (unsigned)", shown.stdout)
        with self.subTest("one byte changed"):
            with open(os.path.join(build, "updater", updater), "rb") as f:
                signed = bytearray(f.read())
            signed[len(signed) // 2] ^= 1
            shown = qdbtool.run("inspect", self.copy(name, build, updater, bytes(signed)))
            self.assertEqual(shown.returncode, 65, shown.stdout)
            self.assertIn("self-check: refused: signature does not verify", shown.stdout)

    def test_cut_windows_updaters_never_crash(self):
        # Every header and resource offset is checked: the file cut anywhere
        # in its first pages, or its resource section, is reported, not read past.
        for name, build, updater in BUILDS:
            if not updater.endswith(".exe"):
                continue
            with open(os.path.join(build, "updater", updater), "rb") as f:
                content = f.read()
            cuts = list(range(0, 1024, 13)) + list(range(1024, len(content), len(content) // 41))
            for cut in cuts:
                shown = qdbtool.run("inspect", self.copy(name, build, updater, content[:cut]))
                self.assertIn(shown.returncode, (0, 1, 65), (name, cut, shown.stderr))

    def test_sign_refuses_a_key_not_built_in(self):
        for name, build, updater in BUILDS:
            with self.subTest(name):
                content = self.unsigned(name, build, updater)
                path = self.copy(name, build, updater, content)
                refused = qdbtool.run("sign", "--kind", "binary", "--key", self.wrong_key, path)
                self.assertEqual(refused.returncode, 65, refused.stderr)
                self.assertIn("is not the private half of the key built into", refused.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content)
        with self.subTest("a file without a built-in key signs with any key"):
            other = os.path.join(self.dir, "readme.txt")
            with open(other, "wb") as f:
                f.write(b"not a program\n")
            signed = qdbtool.run("sign", "--kind", "binary", "--key", self.wrong_key, other)
            self.assertEqual(signed.returncode, 0, signed.stderr)

    def test_release_check_fails_on_an_updater_signed_with_another_key(self):
        # Re-signed offline by another tool with a key that is not built in.
        name, build, updater = BUILDS[0]
        content = self.unsigned(name, build, updater)
        wrong = self.copy("wrong", build, updater, content + binary_trailer(content, self.wrong_key))
        right = self.copy("right", build, updater)
        unsigned = self.copy("unsigned", build, updater, content)
        for files, code in [([right], 0), ([right, unsigned], 3), ([right, wrong, unsigned], 1)]:
            with self.subTest(files=[os.path.basename(f) for f in files]):
                checked = subprocess.run([CHECK_UPDATERS, qdbtool.PATH, *files], capture_output=True,
                                         text=True)
                self.assertEqual(checked.returncode, code, checked.stdout + checked.stderr)
                if code == 1:
                    self.assertIn(f"REFUSES ITSELF: {wrong}", checked.stderr)
        # The trailer is right in form: the updater's own check refuses it for its key alone.
        shown = qdbtool.run("verify", "--mode", "dsa", "--key", self.public_of(self.wrong_key), wrong)
        self.assertEqual(shown.returncode, 0, shown.stdout)

    def public_of(self, private):
        public = private + ".pub"
        openssl("pkey", "-in", private, "-pubout", "-out", public)
        return public


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    native, CHECK_UPDATERS = (os.path.abspath(a) for a in sys.argv[2:4])
    BUILDS.append(("native", native, "qdbupdate"))
    for build in sys.argv[4:]:
        if os.path.exists(os.path.join(build, "updater", "qdbupdate.exe")):
            BUILDS.append((os.path.basename(build), build, "qdbupdate.exe"))
    unittest.main(argv=sys.argv[:1], verbosity=2)
