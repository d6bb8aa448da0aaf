#!/usr/bin/env python3
"""Every qdbtool command against bad paths as input, key and output: one
line naming the file and the system's reason, the documented exit code,
never an abort and never a half-written output.

    tool_paths_test.py QDBTOOL
"""
import os
import sys
import tempfile
import unittest

import qdbtool

# Each kind of path, as made in a fresh folder.
KINDS = ("a folder", "in a missing folder", "through a file", "empty", "too long", "not UTF-8")

# Each use of a path: the arguments around it, and the exit code for each
# kind in KINDS order.
ROLES = [
    ("sign FILE", ["sign", "--kind", "binary", "--key", "{key}", "{path}"], (74, 74, 74, 0, 74, 74)),
    ("sign --key", ["sign", "--kind", "binary", "--key", "{path}", "{file}"], (74, 74, 74, 65, 74, 74)),
    ("verify FILE", ["verify", "{path}"], (74, 74, 74, 1, 74, 74)),
    ("verify --key", ["verify", "--key", "{path}", "{file}"], (74, 74, 74, 65, 74, 74)),
    ("pack --manifest", ["pack", "-o", "{out}", "--manifest", "{path}"], (74, 74, 74, 65, 74, 74)),
    ("pack -o", ["pack", "-o", "{path}", "qdb:file:1", "setup:file:1"], (74, 74, 74, 0, 74, 0)),
    ("inspect FILE", ["inspect", "{path}"], (74, 74, 74, 65, 74, 74)),
    ("check --registry", ["check", "{file}", "--registry", "{path}"], (74, 74, 74, 4, 74, 74)),
    # A storage folder that is not one is the updater's to judge: no package.
    ("check STORAGE", ["check", "{path}", "--program-folder", "{file}", "--setup-version", "263"],
     (2, 2, 2, 2, 2, 2)),
    ("bundle --updater", ["bundle", "--updater", "{path}", "-o", "{out}", "{file}"],
     (74, 74, 74, 65, 74, 74)),
    ("keygen --private", ["keygen", "--private", "{path}", "--public", "{out}"], (74, 74, 74, 74, 74, 0)),
    ("keygen --public", ["keygen", "--private", "{out}", "--public", "{path}"], (74, 74, 74, 74, 74, 0)),
]


class BadPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.TemporaryDirectory()
        qdbtool.run("keygen", "--out-dir", cls.keys.name, check=True)
        cls.key = os.path.join(cls.keys.name, "qdb-private.pem")

    @classmethod
    def tearDownClass(cls):
        cls.keys.cleanup()

    def paths(self, folder):
        os.mkdir(os.path.join(folder, "dir"))
        for name, data in (("file", b"content"), ("empty", b"")):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return dict(zip(KINDS, (os.path.join(folder, "dir"), os.path.join(folder, "none", "x"),
                                os.path.join(folder, "file", "x"), os.path.join(folder, "empty"),
                                os.path.join(folder, "n" * 5000),
                                os.fsencode(folder) + b"/caf\xe9")))

    def test_every_command_and_kind(self):
        for role, template, codes in ROLES:
            for kind, code in zip(KINDS, codes):
                with self.subTest(role=role, kind=kind), tempfile.TemporaryDirectory() as folder:
                    path = os.fsencode(self.paths(folder)[kind])
                    values = {"{path}": path, "{key}": os.fsencode(self.key),
                              "{file}": os.fsencode(folder) + b"/file",
                              "{out}": os.fsencode(folder) + b"/out"}
                    before = set(os.listdir(folder))
                    proc = qdbtool.run(*(values.get(a, a) for a in template), text=False)
                    self.assertEqual(proc.returncode, code, proc.stderr)
                    if code == 74:
                        # Warnings may come first; the failure is the last line.
                        last = proc.stderr.splitlines()[-1]
                        # A byte that is not UTF-8 is shown escaped.
                        self.assertIn(path.replace(b"\xe9", b"\\xE9"), last)
                        if kind == "a folder":
                            self.assertTrue(last.endswith(b": is a folder"), last)
                        else:
                            self.assertRegex(last, rb": [A-Z][a-z ]+$", "the system's reason")
                    if code != 0:
                        # Nothing new is left: no temporary file, no half a key pair.
                        self.assertEqual(set(os.listdir(folder)), before)


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
