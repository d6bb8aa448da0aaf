#!/usr/bin/env python3
"""qdbtool pack and inspect through the real executable.

    package_tool_test.py QDBTOOL RoundTrip|RefusedInput
"""
import os
import re
import struct
import sys
import tempfile
import unittest
import zlib

import qdbtool

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "package", "testdata")


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body


def container(data, packed=None):
    body = zlib.compress(data) if packed is None else packed
    return b"KRVsetupFPkgFile" + struct.pack("<II", len(data), len(body)) + body


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)
        return self.path(name)


class RoundTrip(ToolCase):
    PARTS = ("qdb:daily:031300", "setup:setup:263", "news:headlines:1")

    def test_pack_then_inspect(self):
        packed = qdbtool.run("pack", *self.PARTS, cwd=self.dir.name)
        self.assertEqual(packed.returncode, 0, packed.stderr)
        # The default name is the one the updater looks for.
        shown = qdbtool.run("inspect", self.path("prod-kx_pro.qdu"))
        self.assertEqual(shown.returncode, 0, shown.stdout)
        out = shown.stdout
        self.assertIn('magic         "KRVsetupFPkgFile"', out)
        for line in ('TYPE  length 3  "qdb"', 'NAME  length 5  "daily"', "VERS  length 4  0313-00 (0x00031300)",
                     'TYPE  length 4  "news"', 'NAME  length 9  "headlines"'):
            self.assertIn(line, out)
        self.assertIn('qdb    name "daily"  version 0313-00 (0x00031300)', out)
        # A setup version as check and the updater show it, a build number.
        self.assertIn('setup  name "setup"  version 263 (0x00000107)', out)
        self.assertIn('VERS  length 4  263 (0x00000107)', out)

    def test_manifest_gives_the_same_file(self):
        manifest = self.write("parts.txt", b"# today's package\nqdb daily 031300   # database\n\n"
                                           b"setup\tsetup 0x107\nnews headlines 1\n")
        self.assertEqual(qdbtool.run("pack", "-o", self.path("a.qdu"), *self.PARTS).returncode, 0)
        self.assertEqual(qdbtool.run("pack", "--manifest", manifest, "-o", self.path("b.qdu")).returncode, 0)
        with open(self.path("a.qdu"), "rb") as a, open(self.path("b.qdu"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_files_from_other_producers(self):
        for name in ("python_fixed.qdu", "python_stored.qdu"):
            shown = qdbtool.run("inspect", os.path.join(FIXTURES, name))
            self.assertEqual(shown.returncode, 0, name)
            self.assertIn("XTRA  length 2  (skipped)", shown.stdout)
            self.assertIn('setup  name "kit"  version 106 (0x0000006A)', shown.stdout)

    def test_help_version_and_exit_codes(self):
        top = qdbtool.run("--help")
        commands = re.findall(r"^  ([a-z]+) ", top.stdout, re.M)
        self.assertLessEqual({"keygen", "sign", "verify", "pack", "inspect"}, set(commands))
        for command in commands:
            shown = qdbtool.run(command, "--help")
            self.assertEqual(shown.returncode, 0)
            self.assertIn("usage: qdbtool " + command, shown.stdout)
            self.assertRegex(shown.stdout, r"exit codes.*:\n(.*\n)*  64  wrong arguments\n")
        self.assertRegex(qdbtool.run("--version").stdout, r"^qdbtool \d+\.\d+\.\d+\n$")


class RefusedInput(ToolCase):
    def test_bad_parts_write_no_file(self):
        cases = [("unknown type", ["qdb:daily:1", "patch:x:1"], 65, "unknown part type 'patch'"),
                 ("version -1", ["qdb:daily:-1"], 65, "means no version"),
                 ("version above 32 bits signed", ["qdb:daily:80000000"], 65, "does not fit"),
                 ("version not hex", ["qdb:daily:12g"], 65, "not a hexadecimal number"),
                 ("empty name", ["qdb::1"], 65, "needs a name"),
                 ("not TYPE:NAME:VERSION", ["qdb:daily"], 65, "TYPE:NAME:VERSION"),
                 ("no parts", [], 64, "see 'qdbtool help pack'"),
                 ("-o without a file", ["qdb:daily:1", "-o"], 64, "needs a file name")]
        for name, args, code, message in cases:
            with self.subTest(name):
                result = qdbtool.run("pack", "-o", self.path("out.qdu"), *args)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.qdu")))

    def test_what_the_updater_would_misread(self):
        """Two parts of one type are refused; a missing setup part or part
        file, or a name a bundle could not carry, is a warning, and with
        --strict a refusal."""
        self.write("daily.qdb", b"db")
        self.write("setup.exe", b"kit")
        os.mkdir(self.path("sub"))
        self.write(os.path.join("sub", "daily.qdb"), b"db")
        os.mkfifo(self.path("fifo"))
        setup = "setup:setup.exe:263"
        cases = [("a name with a folder", ["qdb:sub/daily.qdb:1", setup], 0, 65,
                  "the part name 'sub/daily.qdb' is not a plain file name"),
                 ("a device name", ["qdb:daily.qdb:1", "news:aux.txt:1", setup], 0, 65,
                  "'aux.txt' is not a plain file name"),
                 ("names one in letter case", ["qdb:daily.qdb:1", "news:DAILY.QDB:1", setup], 0, 65,
                  "'DAILY.QDB' names the file of the description, of the updater in a bundle, or "
                  "of another part: Windows does not tell letter case apart"),
                 ("the updater's name", ["qdb:QDBupdate.exe:1", setup], 0, 65,
                  "'QDBupdate.exe' names the file of"),
                 ("a folder for a file", ["qdb:sub:1", setup], 0, 65, "'sub' beside"),
                 ("a FIFO for a file", ["qdb:fifo:1", setup], 0, 65, "is a FIFO, not a file"),
                 ("setup below 259", ["qdb:daily.qdb:1", "setup:setup.exe:0x102"], 0, 65,
                  "the setup part's version 258 is below 259"),
                 ("one file for two parts", ["qdb:daily.qdb:1", "news:daily.qdb:1", setup], 0, 0, ""),("two qdb parts", ["qdb:daily.qdb:1", "qdb:main.qdb:2", "setup:setup.exe:263"], 65, 65,
                  "two qdb parts, 'daily.qdb' and 'main.qdb'"),
                 ("no setup part", ["qdb:daily.qdb:1"], 0, 65, "no setup part"),
                 ("no file for a name", ["qdb:daily:1", "setup:setup.exe:263"], 0, 65,
                  "no file 'daily' beside"),
                 ("all there", ["qdb:daily.qdb:1", "setup:setup.exe:263"], 0, 0, "")]
        for name, parts, code, strict_code, message in cases:
            for strict in ([], ["--strict"]):
                with self.subTest(name, strict=strict):
                    out = self.path("prod-kx_pro.qdu")
                    result = qdbtool.run("pack", *strict, "-o", out, *parts)
                    self.assertEqual(result.returncode, strict_code if strict else code, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.path.exists(out), result.returncode == 0)
                    if os.path.exists(out):
                        os.remove(out)

    def test_bad_manifest_names_the_line(self):
        manifest = self.write("parts.txt", b"qdb daily 031300\nsetup kit\n")
        result = qdbtool.run("pack", "--manifest", manifest, "-o", self.path("out.qdu"))
        self.assertEqual(result.returncode, 65)
        self.assertIn("line 2", result.stderr)
        self.assertFalse(os.path.exists(self.path("out.qdu")))

    def test_inspect_refuses_what_the_updater_refuses(self):
        good = chunk(b"PART", chunk(b"TYPE", b"qdb") + chunk(b"NAME", b"daily") +
                     chunk(b"VERS", struct.pack("<I", 0x031300)))
        bad_setup = chunk(b"PART", chunk(b"TYPE", b"setup") + chunk(b"NAME", b"kit") +
                          chunk(b"VERS", bytes(8)))
        whole = container(good)
        cases = [("wrong magic", b"KRVsetupFPkgFilX" + whole[16:], "file offset 0"),
                 ("truncated", whole[:30], "file offset 24"),
                 ("body longer than unpackedSize", whole[:16] + struct.pack("<I", len(good) - 1) + whole[20:],
                  "file offset 24"),
                 ("setup VERS of length 8 after a good qdb part", container(good + bad_setup),
                  "VERS is not 4 bytes long, at description data offset %d" % (len(good) + 8 + 13 + 11))]
        for name, data, where in cases:
            with self.subTest(name):
                result = qdbtool.run("inspect", self.write("p.qdu", data))
                self.assertEqual(result.returncode, 65, result.stdout)
                self.assertIn("refused (status 0x20000011)", result.stdout)
                self.assertIn(where, result.stdout)

    def test_missing_file(self):
        self.assertEqual(qdbtool.run("inspect", self.path("none.qdu")).returncode, 74)

    def test_names_cannot_forge_lines(self):
        """A part name with control characters shows them escaped wherever it is printed."""
        package = self.path("prod-kx_pro.qdu")
        packed = qdbtool.run("pack", "-o", package, "qdb:daily\n\x1b[1Aresult 0\r:031300",
                             "setup:setup:263")
        checked = qdbtool.run("check", self.dir.name, "--program-folder", self.dir.name,
                              "--setup-version", "263")
        shown = qdbtool.run("inspect", package)
        self.assertEqual((packed.returncode, checked.returncode, shown.returncode), (0, 6, 0))
        escaped = r"daily\x0A\x1B[1Aresult 0\x0D"
        self.assertIn(f"no file '{escaped}' beside", packed.stderr)
        self.assertIn(f'the package names "{escaped}", which', checked.stderr)
        self.assertIn(f'qdb    name "{escaped}"', shown.stdout)
        for out in (packed.stderr, checked.stdout, checked.stderr, shown.stdout):
            self.assertNotRegex(out, "[\x00-\x09\x0b-\x1f\x7f]")


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
