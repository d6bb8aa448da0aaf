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
    ("check --registry", ["check", "{folder}", "--registry", "{path}"], (74, 74, 74, 4, 74, 74)),
    # A folder is the updater's to judge (an empty one has no package, 2);
    # what is not a folder or a bundle is a wrong path.
    ("check STORAGE", ["check", "{path}", "--program-folder", "{file}", "--setup-version", "263"],
     (2, 74, 74, 74, 74, 74)),
    ("bundle --updater", ["bundle", "--updater", "{path}", "-o", "{out}", "{file}"],
     (74, 74, 74, 65, 74, 74)),
    ("keygen --private", ["keygen", "--private", "{path}", "--public", "{out}"], (74, 74, 74, 74, 74, 0)),
    ("keygen --public", ["keygen", "--private", "{out}", "--public", "{path}"], (74, 74, 74, 74, 74, 0)),
]

# Where the reason is qdbtool's rather than the system's.
OWN_REASONS = {("check STORAGE", "empty"): b" is neither a storage folder nor a bundle"}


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
                              "{folder}": os.fsencode(folder),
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
                        elif (role, kind) in OWN_REASONS:
                            self.assertTrue(last.endswith(OWN_REASONS[role, kind]), last)
                        else:
                            self.assertRegex(last, rb": [A-Z][a-z ]+$", "the system's reason")
                    if code != 0:
                        # Nothing new is left: no temporary file, no half a key pair.
                        self.assertEqual(set(os.listdir(folder)), before)

    def test_check_says_what_is_wrong_with_storage(self):
        """Not the updater's missing package (2): the path and what it is."""
        with tempfile.TemporaryDirectory() as folder:
            storage = os.path.join(folder, "update")
            os.mkdir(storage)
            package = os.path.join(storage, "prod-kx_pro.qdu")
            qdbtool.run("pack", "-o", package, "qdb:daily:031300", "setup:setup:263", check=True)
            renamed = os.path.join(folder, "today.qdu")
            os.link(package, renamed)
            text = os.path.join(folder, "passwd")
            with open(text, "w") as f:
                f.write("root:x:0:0:root:/root:/bin/bash\n")
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            cases = [  # STORAGE, the message
                (os.path.join(folder, "missing"), "cannot read {}: No such file or directory"),
                (text, "{} is neither a storage folder nor a bundle"),
                (package, "{} is a package description file: check takes the storage folder "
                          f"that holds it, {storage}/"),
                (renamed, "{} is a package description file: check takes the storage folder "
                          f"that holds it, {folder}/"),
                (fifo, "cannot read {}: is a FIFO"),
                ("/dev/null", "cannot read {}: is a device"),
            ]
            for path, message in cases:
                for json in ([], ["--json"]):
                    with self.subTest(path=path, json=json):
                        proc = qdbtool.run("check", path, "--program-folder", folder,
                                           "--setup-version", "263", *json, timeout=30)
                        self.assertEqual(proc.returncode, 74, proc.stderr)
                        self.assertEqual(proc.stderr, f"qdbtool check: {message.format(path)}\n")


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
