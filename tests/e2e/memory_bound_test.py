#!/usr/bin/env python3
"""qdbtool's memory does not grow with a bundle's parts: each command that
reads or writes a whole bundle runs in a child whose address space is
capped below the part's size (or, for `bundle`, which deflates its parts,
below three times the bundle it writes, what it took when the bundle was
built in memory).

    memory_bound_test.py QDBTOOL BUILD

BUILD is the native build tree, for its updater, stub and development key.
"""
import os
import resource
import shutil
import struct
import sys
import tempfile
import unittest

import qdbtool

CAP = 48 << 20  # address space, above the ~35 MiB any command takes with small parts
BUILD = None


def capped(*args):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (CAP, CAP))
    return qdbtool.run(*args, preexec_fn=limit, timeout=120)


def entry(name, data):
    return struct.pack("<QQBB", len(data), len(data), 0, len(name)) + name + data


class MemoryBound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="memory-bound-")
        cls.storage = os.path.join(cls.dir, "update")
        os.mkdir(cls.storage)
        cls.updater = os.path.join(BUILD, "updater", "qdbupdate")
        cls.stub = os.path.join(BUILD, "bundle", "qdbsfx")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)
        return path

    def pack(self, storage, part):
        self.write(os.path.join(storage, "daily.qdb"), part)
        self.write(os.path.join(storage, "setup.bin"), b"setup 263\n")
        qdbtool.run("pack", "--strict", "-o", os.path.join(storage, "prod-kx_pro.qdu"),
                    "qdb:daily.qdb:031300", "setup:setup.bin:263", check=True)

    def test_bundle_of_an_incompressible_part(self):
        # 16 MiB that deflate cannot shrink: stored whole (deflating more
        # would make the test slow: each part is deflated twice).
        self.pack(self.storage, os.urandom(16 << 20))
        out = os.path.join(self.dir, "random")
        proc = capped("bundle", "--updater", self.updater, "--stub", self.stub, "-o", out, self.storage)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("daily.qdb              16777216 bytes, stored", proc.stdout)

    def test_commands_over_a_part_larger_than_the_cap(self):
        """A bundle laid out as `bundle` lays it out, its part of 64 MiB of
        zeros stored (bundle itself would deflate them): signed, inspected,
        verified and checked under the cap."""
        storage = os.path.join(self.dir, "zeros")
        os.mkdir(storage)
        part = bytes(64 << 20)
        self.pack(storage, part)
        with open(self.stub, "rb") as f:
            stub = f.read()
        with open(self.updater, "rb") as f:
            body = entry(b"qdbupdate", f.read())
        with open(os.path.join(storage, "prod-kx_pro.qdu"), "rb") as f:
            body += entry(b"prod-kx_pro.qdu", f.read())
        body += entry(b"daily.qdb", part) + entry(b"setup.bin", b"setup 263\n")
        padding = b"\0" * (-(len(stub) + len(body) + 32) % 8)
        footer = struct.pack("<8sQQII", b"QDBSFX01", len(stub), len(body) + len(padding), 4, 0)
        bundle = self.write(os.path.join(self.dir, "zeros-bundle"), stub + body + padding + footer)
        del body, part
        key = os.path.join(BUILD, "keys", "development-private.pem")
        cases = [(["sign", "--kind", "binary", "--key", key, bundle], 0),
                 (["inspect", bundle], 0),
                 (["verify", bundle], 0),
                 # The storage folder's program folder has no setup library: 6.
                 (["check", bundle, "--program-folder", self.dir, "--setup-version", "263"], 6)]
        for args, code in cases:
            with self.subTest(command=args[0]):
                proc = capped(*args)
                self.assertEqual(proc.returncode, code, proc.stdout + proc.stderr)


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    BUILD = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
