#!/usr/bin/env python3
"""qdbtool's --json output against its own help: every field an object has
is named in the command's --help (and so in the man page), every field the
help names turns up, every object is strict UTF-8, and a command that fails
under --json still prints one object.

    json_output_test.py QDBTOOL BUILD_DIR [WINDOWS_BUILD_DIR...]

A Windows build beside it lends a program with a version resource.
"""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import qdbtool
from installation import Installation, NativeTarget

BUILD = None
WINDOWS_BUILDS = []

# A field line of a --json paragraph: the name two spaces in per level.
FIELD = re.compile(r"^((?:  ){1,4})([a-z_]+)(?:  |$)")


def documented(command):
    """The key paths the command's --help names, nested ones joined by dots."""
    out = qdbtool.run(command, "--help", check=True).stdout
    paragraph = out[out.index("--json"):out.index("exit codes")]
    paths, parents = set(), []
    for line in paragraph.splitlines():
        match = FIELD.match(line)
        if match:
            depth = len(match[1]) // 2 - 1
            parents[depth:] = [match[2]]
            paths.add(".".join(parents))
    return paths


def key_paths(value, prefix=""):
    if isinstance(value, dict):
        paths = set()
        for key, inner in value.items():
            path = prefix + key
            paths |= {path} | key_paths(inner, path + ".")
        return paths
    if isinstance(value, list):
        return set().union(*(key_paths(inner, prefix) for inner in value))
    return set()


def run_json(*args):
    proc = qdbtool.run(*args, "--json")  # read as strict UTF-8
    return proc.returncode, json.loads(proc.stdout), proc.stderr


class JsonOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = NativeTarget(BUILD)
        cls.dir = cls.target.scratch

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertDocumented(self, command, objects, unseen=()):
        """Each object's fields are in the help; together they show them all
        but the `unseen` ones."""
        seen = set(unseen)
        for code, report in objects:
            with self.subTest(command=command, report=report):
                self.assertEqual(report["exit_code"], code)
                self.assertEqual(key_paths(report) - documented(command), set())
                seen |= key_paths(report)
        self.assertEqual(documented(command) - seen, set())

    def installation(self, package):
        inst = Installation(self.target)
        inst.package(*package)
        return inst

    def test_check(self):
        objects = []
        for package in (("qdb:daily:031300", "setup:setup:263"), ("qdb:daily:031201", "setup:setup:263")):
            inst = self.installation(package)
            code, report, _ = run_json("check", inst.storage, "--registry", inst.reg_file(), "--lang", "en",
                                       "--updater", "linux")
            objects.append((code, report))
        self.assertEqual([code for code, _ in objects], [0, 8])
        self.assertDocumented("check", objects)

    def test_verify(self):
        signed = self.write("signed", b"content\n")
        qdbtool.run("sign", "--kind", "text-md5", signed, check=True)
        plain = self.write("plain", b"no trailer")
        code, report, _ = run_json("verify", signed, plain, os.path.join(self.dir, "missing"))
        self.assertEqual([f["exit_code"] for f in report["files"]], [0, 1, 74])
        public = os.path.join(BUILD, "keys", "development-public.pem")
        given = run_json("verify", "--key", public, signed)[:2]
        self.assertDocumented("verify", [(code, report), given])

    def bundle(self):
        """A signed bundle of the native updater over a storage folder."""
        storage = os.path.join(self.dir, "bundled")
        os.mkdir(storage)
        for name in ("daily", "setup"):
            self.write(os.path.join("bundled", name), name.encode())
        qdbtool.run("pack", "--strict", "-o", os.path.join(storage, "prod-kx_pro.qdu"),
                    "qdb:daily:031300", "setup:setup:263", check=True)
        path = os.path.join(self.dir, "bundle")
        qdbtool.run("bundle", "--updater", os.path.join(BUILD, "updater", "qdbupdate"),
                    "--stub", os.path.join(BUILD, "bundle", "qdbsfx"), "-o", path, storage, check=True)
        qdbtool.run("sign", "--kind", "binary", "--key",
                    os.path.join(BUILD, "keys", "development-private.pem"), path, check=True)
        return path

    def test_inspect(self):
        inst = self.installation(("qdb:daily:031300", "setup:setup:263"))
        package = os.path.join(inst.storage, "prod-kx_pro.qdu")
        damaged = self.write("damaged.qdu", b"KRVsetupFPkgFilX" + bytes(8))
        programs = [os.path.join(BUILD, "updater", "qdbupdate")]
        programs += [os.path.join(b, "tests", "wine", "lettered_version.exe") for b in WINDOWS_BUILDS]
        objects = [run_json("inspect", f)[:2] for f in (package, damaged, self.bundle(), *programs)]
        self.assertEqual([code for code, _ in objects[:4]], [0, 65, 0, 0])
        # A bundle's updater is a program object, named as such in the help.
        updater = objects[2][1]["updater"]
        objects[2][1]["updater"] = None
        objects.append((updater["exit_code"], updater))
        # Only a Windows program has a version resource.
        unseen = () if WINDOWS_BUILDS else {f"version_resource.{name}" for name in (
            "file_version", "product_version", "strings", "strings.name", "strings.value")}
        self.assertDocumented("inspect", objects, unseen)

    def test_errors_are_objects_too(self):
        missing = os.path.join(self.dir, "missing")
        cases = [(("inspect", missing), 74, missing),
                 (("check", self.dir, "--registry", missing), 74, missing),
                 (("check", self.dir, "--program-folder", self.dir, "--setup-version", "x"), 65, "x"),
                 (("verify", "--key", missing, missing), 74, missing),
                 (("verify", "--expected", "00", missing), 65, "--expected"),
                 (("verify", "--frobnicate", missing), 64, "unknown option '--frobnicate'"),
                 (("check",), 64, "no STORAGE folder")]
        for args, code, named in cases:
            with self.subTest(args=args):
                got, report, stderr = run_json(*args)
                self.assertEqual((got, set(report), report["exit_code"]), (code, {"exit_code", "error"}, code))
                self.assertIn(named, report["error"])
                self.assertIn(report["error"], stderr)
                if code == 64:  # the problem and where the help is, no more
                    self.assertEqual(len(stderr.splitlines()), 2, stderr)
        # Without --json an error is the stderr line alone.
        proc = qdbtool.run("inspect", missing)
        self.assertEqual((proc.returncode, proc.stdout), (74, ""))


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    BUILD = os.path.abspath(sys.argv[2])
    WINDOWS_BUILDS = [os.path.abspath(b) for b in sys.argv[3:]
                      if os.path.exists(os.path.join(b, "tests", "wine", "lettered_version.exe"))]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
