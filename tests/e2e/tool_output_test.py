#!/usr/bin/env python3
"""Nothing qdbtool writes destroys an input: an output that is one of the
command's own inputs is refused, a symbolic link is written through, an
interrupted write leaves no temporary file, and a failed write to stdout is
a failure.

    tool_output_test.py QDBTOOL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import qdbtool
from scratch_folder import ScratchFolder

PARTS = ["qdb:daily.qdb:031300", "setup:setup:263"]


class Outputs(ScratchFolder, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        for name, data in (("daily.qdb", b"database"), ("setup", b"setup program")):
            self.write(name, data)

    def pack(self, *args):
        return qdbtool.run("pack", *args, text=False, cwd=self.dir)

    def test_pack_refuses_to_write_over_its_own_inputs(self):
        os.mkdir(self.path("sub"))
        os.link(self.path("daily.qdb"), self.path("hard.qdb"))
        os.symlink("daily.qdb", self.path("soft.qdb"))
        self.write("manifest", b"qdb daily.qdb 031300\nsetup setup 263\n")
        cases = [  # -o, the other arguments, the input it is
            ("daily.qdb", PARTS, b"the qdb part's file daily.qdb"),
            ("sub/../setup", PARTS, b"the setup part's file setup"),
            (self.path("daily.qdb"), PARTS, b"the qdb part's file daily.qdb"),
            ("hard.qdb", PARTS, b"the qdb part's file daily.qdb"),
            ("soft.qdb", PARTS, b"the qdb part's file daily.qdb"),
            ("manifest", ["--manifest", "manifest"], b"the manifest manifest"),
            ("./manifest", ["--manifest", "manifest"], b"the manifest manifest"),
        ]
        for output, args, input_ in cases:
            with self.subTest(output=output):
                before = {name: self.read(name) for name in ("daily.qdb", "setup", "manifest")}
                proc = self.pack("-o", output, *args)
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertIn(input_ + b": writing it would destroy it", proc.stderr)
                self.assertEqual({name: self.read(name) for name in before}, before)

    def test_a_symbolic_link_is_written_through(self):
        os.mkdir(self.path("real"))
        os.symlink("real/prod-kx_pro.qdu", self.path("link.qdu"))  # dangling until written
        os.symlink("link.qdu", self.path("chain.qdu"))
        for output in ("link.qdu", "chain.qdu"):
            with self.subTest(output=output):
                # A part file beside the link: the package is judged where it is named.
                proc = self.pack("-o", output, *PARTS)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertTrue(os.path.islink(self.path(output)), "the link stays a link")
                self.assertEqual(self.read(output)[:16], self.read("real/prod-kx_pro.qdu")[:16])
                self.assertEqual(sorted(os.listdir(self.path("real"))), ["prod-kx_pro.qdu"])
        # sign replaces the file it points to, keeping the link.
        target = self.write("text.txt", b"text\n")
        os.symlink("text.txt", self.path("text-link"))
        proc = qdbtool.run("sign", "--kind", "text-md5", self.path("text-link"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(os.path.islink(self.path("text-link")))
        self.assertGreater(os.path.getsize(target), len(b"text\n"))

    @unittest.skipUnless(shutil.which("strace"), "strace interrupts at the rename")
    def test_an_interrupted_write_leaves_no_temporary_file(self):
        # The signal arrives when the temporary file is whole, just before it
        # would be renamed into place: the last moment a temporary file exists.
        self.write("prod-kx_pro.qdu", b"the old package")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                before = sorted(os.listdir(self.dir))
                renames = "rename,renameat,renameat2"
                proc = subprocess.run(
                    ["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={renames}",
                     "-e", f"inject={renames}:error=EINTR:signal={sig.name}",
                     qdbtool.PATH, "pack", "-o", "prod-kx_pro.qdu", *PARTS],
                    capture_output=True, cwd=self.dir)
                self.assertEqual(proc.returncode, -sig, "ended by the signal")
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                self.assertEqual(self.read("prod-kx_pro.qdu"), b"the old package")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_a_failed_write_to_stdout_is_an_error(self):
        package = self.path("prod-kx_pro.qdu")
        self.assertEqual(self.pack("-o", package, *PARTS).returncode, 0)
        cases = [["inspect", package], ["inspect", "--json", package], ["verify", package],
                 ["pack", "-o", package, *PARTS], ["--help"], ["help", "pack"], ["--version"]]
        for args in cases:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                proc = qdbtool.run(*args, text=False, stdout=full, cwd=self.dir)
                self.assertEqual(proc.returncode, 74, proc.stderr)
                self.assertEqual(proc.stderr.splitlines()[-1],
                                 b"qdbtool: cannot write the standard output: No space left on device")


if __name__ == "__main__":
    qdbtool.use(sys.argv.pop(1))
    unittest.main(verbosity=2)
