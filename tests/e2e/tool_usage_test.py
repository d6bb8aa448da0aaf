#!/usr/bin/env python3
"""qdbtool's command lines: every usage error says on its first line what
was wrong, options take --name=VALUE and '--', 'help COMMAND' is the
command's help, and a quantity one command prints the others accept.

    tool_usage_test.py QDBTOOL
"""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

import qdbtool

COMMANDS = ("bundle", "check", "inspect", "keygen", "pack", "sign", "verify")

# A bad command line and the first line it prints; each ends with 64 and a
# second line that says where the help is. Run with no terminal on stdin.
BAD_LINES = [
    ([], "qdbtool: no command given"),
    (["nosuch"], "qdbtool: unknown command 'nosuch'"),
    (["help", "nosuch"], "qdbtool: unknown command 'nosuch'"),
    (["keygen", "--encrypt"],
     "qdbtool keygen: --encrypt needs --passout SRC when no terminal can ask for the passphrase"),
    (["keygen", "--out-dir", "k", "--private", "a", "--public", "b"],
     "qdbtool keygen: --out-dir and --private/--public exclude each other"),
    (["keygen", "--private", "a"], "qdbtool keygen: --private and --public go together"),
    (["keygen", "--passout", "env:X"], "qdbtool keygen: --passout needs --encrypt"),
    (["sign", "f"], "qdbtool sign: --kind is missing"),
    (["sign", "--kind", "dsa", "f"], "qdbtool sign: unknown --kind 'dsa' (binary, text-dsa or text-md5)"),
    (["sign", "--kind", "binary", "f"], "qdbtool sign: --kind binary needs --key"),
    (["sign", "--kind", "text-md5", "--key", "k", "f"], "qdbtool sign: --kind text-md5 takes no key"),
    (["sign", "--kind", "text-dsa", "--key", "k", "--marker", "m", "f"],
     "qdbtool sign: --marker goes with --kind text-md5 only"),
    (["sign", "--kind", "text-md5", "--passin", "env:X", "f"], "qdbtool sign: --passin needs --key"),
    (["sign", "--kind", "text-md5"], "qdbtool sign: no FILE to sign"),
    (["verify", "--mode", "DSA", "f"], "qdbtool verify: unknown --mode 'DSA' (any, dsa or md5)"),
    (["verify"], "qdbtool verify: no FILE to verify"),
    (["verify", "--json=yes", "f"], "qdbtool verify: --json takes no value"),
    (["verify", "--kex=k", "f"], "qdbtool verify: unknown option '--kex'"),
    (["verify", "f", "--key"], "qdbtool verify: --key needs a file name"),
    (["pack", "--manifest", "m", "qdb:a:1"],
     "qdbtool pack: parts come from TYPE:NAME:VERSION arguments or from --manifest, not both"),
    (["pack"], "qdbtool pack: no parts: give TYPE:NAME:VERSION... or --manifest FILE"),
    (["inspect"], "qdbtool inspect: no FILE to inspect"),
    (["inspect", "a", "b"], "qdbtool inspect: unexpected argument 'b'"),
    (["inspect", "-pkg.qdu"], "qdbtool inspect: unknown option '-pkg.qdu'"),
    (["check"], "qdbtool check: no STORAGE folder"),
    (["check", "s"], "qdbtool check: the installation is missing: give --registry REG, "
                     "or --program-folder and --setup-version"),
    (["check", "s", "--registry", "r", "--program-folder", "p"],
     "qdbtool check: --registry and --program-folder/--setup-version exclude each other"),
    (["check", "s", "--setup-version", "263"], "qdbtool check: --setup-version needs --program-folder"),
    (["check", "s", "--program-folder", "p"], "qdbtool check: --program-folder needs --setup-version"),
    (["check", "s", "--registry", "r", "--lang", "de"],
     "qdbtool check: unknown --lang 'de' (cs, en, or the updater's cze, eng, ... or a hexadecimal number)"),
    (["check", "s", "--registry", "r", "--registry-view", "wow"],
     "qdbtool check: unknown --registry-view 'wow' (32 or 64)"),
    (["check", "s", "--program-folder", "p", "--setup-version", "263", "--registry-view", "32"],
     "qdbtool check: --registry-view goes with --registry"),
]


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, data=b"x"):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class CommandLines(Folder):
    def test_every_usage_error_says_what_was_wrong(self):
        for args, first in BAD_LINES:
            with self.subTest(args=args):
                proc = qdbtool.run(*args, cwd=self.folder)
                self.assertEqual(proc.returncode, 64, proc.stderr)
                command = args[0] if args and args[0] in COMMANDS else None
                self.assertEqual(proc.stderr.splitlines(),
                                 [first, f"see 'qdbtool help {command}'" if command
                                  else "see 'qdbtool help'"])
                self.assertEqual(proc.stdout, "")
                self.assertEqual(os.listdir(self.folder), [], "nothing is written")

    def test_help_command_is_the_command_help(self):
        commands = re.findall(r"^  ([a-z]+) ", qdbtool.run("--help").stdout, re.M)
        self.assertIn("verify", commands)
        for command in commands:
            with self.subTest(command=command):
                proc = qdbtool.run("help", command)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, qdbtool.run(command, "--help").stdout)
                self.assertTrue(proc.stdout.startswith(f"usage: qdbtool {command}"))

    def test_equals_and_double_dash(self):
        parts = ["qdb:daily.qdb:031300", "setup:setup:263"]
        self.assertEqual(qdbtool.run("pack", "-o", self.path("spaced.qdu"), *parts).returncode, 0)
        self.write("manifest", b"qdb daily.qdb 031300\nsetup setup 263\n")
        proc = qdbtool.run("pack", "-o", self.path("-dash.qdu"), "--manifest=" + self.path("manifest"))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(self.path("spaced.qdu"), "rb") as a, open(self.path("-dash.qdu"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        # A file whose name starts with '-' after '--'.
        proc = qdbtool.run("inspect", "--", "-dash.qdu", cwd=self.folder)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, qdbtool.run("inspect", self.path("-dash.qdu")).stdout)


class OneFormPerQuantity(Folder):
    def pack(self, version):
        out = self.path("out.qdu")
        proc = qdbtool.run("pack", "-o", out, f"qdb:daily.qdb:{version}", "setup:setup:263")
        if proc.returncode != 0:
            return proc.returncode, proc.stderr
        with open(out, "rb") as f:
            return 0, f.read()

    def test_pack_takes_the_version_inspect_prints(self):
        code, package = self.pack("031300")
        self.assertEqual(code, 0)
        shown = qdbtool.run("inspect", self.path("out.qdu")).stdout
        printed = re.search(r'name "daily.qdb"\s+version (\S+) \((0x[0-9A-F]+)\)', shown)
        self.assertEqual(printed.groups(), ("0313-00", "0x00031300"), shown)
        for form in (*printed.groups(), "31300", "+0x31300", "313-00"):
            with self.subTest(version=form):
                self.assertEqual(self.pack(form), (0, package))
        for form in ("0313-0", "03130-00", "0313-000", "-1", "0x", "0313_00"):
            with self.subTest(version=form):
                code, message = self.pack(form)
                self.assertEqual(code, 65, message)
                self.assertIn(f"version '{form}'", message)

    def test_a_setup_version_is_one_decimal_number_everywhere(self):
        """pack takes a setup version as check and inspect show it, and the
        updater too (4.1.263): a decimal build number, hexadecimal only
        after 0x. Digits that could be read either way are refused."""
        for name in ("daily.qdb", "setup"):
            self.write(name)
        out = self.path("out.qdu")

        def pack(version):
            return qdbtool.run("pack", "-o", out, "qdb:daily.qdb:031300", f"setup:setup:{version}")

        self.assertEqual(pack("263").returncode, 0)
        with open(out, "rb") as f:
            package = f.read()
        self.assertIn('setup  name "setup"  version 263 (0x00000107)',
                      qdbtool.run("inspect", out).stdout)
        for form in ("0x107", "0x00000107", "+263"):
            with self.subTest(version=form):
                self.assertEqual(pack(form).returncode, 0)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), package)
        refused = [  # the version, what the message says
            ("107", "'107' is ambiguous: 107 is below 259, Zevra 4.1's first setup version "
                    "(the updater would end every run with 8), and 0x107 is 263; write 263, or "
                    "0x107"),
            ("0263", "'0263' is ambiguous: setup versions are decimal, but a leading zero reads "
                     "as hexadecimal (0x0263 is 611); write 263, or 0x0263"),
            ("10A", "'10A' has hexadecimal digits without 0x: write 0x10A, or 266 in decimal"),
            ("4.1.263", "'4.1.263' is not a number: decimal, as check and the updater show it "
                        "(263), or hexadecimal after 0x (0x107)"),
            ("-1", "'-1' is -1, which means no version"),
        ]
        for version, message in refused:
            with self.subTest(version=version):
                proc = pack(version)
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertEqual(proc.stderr, f"qdbtool pack: setup version {message}\n")
        # Below 259 either way: a package the updater ends with 8, warned about.
        proc = pack("0x20")
        self.assertEqual(proc.returncode, 0)
        self.assertIn("the setup part's version 32 is below 259", proc.stderr)

        # check shows what pack was given, in its text and its JSON.
        os.rename(out, self.path("prod-kx_pro.qdu"))
        pack("263")
        os.rename(out, self.path("prod-kx_pro.qdu"))
        proc = qdbtool.run("check", self.folder, "--program-folder", self.folder, "--setup-version", "263",
                    "--json")
        shown = json.loads(proc.stdout)["setup_version"]
        self.assertEqual(shown, {"installed": 263, "packaged": 263, "installed_shown": "263",
                                 "packaged_shown": "263"})

    def test_setup_version_and_language_forms(self):
        storage = self.path("storage")
        os.mkdir(storage)
        cases = [  # --setup-version, --lang, the setup version check prints, the box's caption
            ("263", "cs", "263", "Chyba"),
            ("0x107", "cze", "263", "Chyba"),
            ("107", "405", "107", "Chyba"),  # an installation's, taken as it is
            ("0", "0x405", "0", "Chyba"),
            ("+10", "en", "10", "Error"),
            ("-1", "eng", "none", "Error"),
            ("4294967295", "409", "none", "Error"),
        ]
        for version, language, shown, caption in cases:
            with self.subTest(version=version, language=language):
                proc = qdbtool.run("check", storage, "--program-folder", self.folder,
                                   "--setup-version", version, "--lang", language)
                self.assertIn(f"setup version: installed {shown},", proc.stdout, proc.stderr)
                self.assertIn(f'caption "{caption}"', proc.stdout)
        for version, reason in [("0263", "is ambiguous"), ("010", "is ambiguous"),
                                ("10A", "has hexadecimal digits"), ("0x1O7", "is not a number"),
                                ("1e3", "has hexadecimal digits"), ("08x", "is not a number"),
                                ("", "is not a number"), ("0x", "is not a number"),
                                ("4294967296", "does not fit 32 bits")]:
            with self.subTest(version=version):
                proc = qdbtool.run("check", storage, "--program-folder", self.folder,
                                   "--setup-version", version)
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertIn(f"--setup-version: setup version '{version}' {reason}", proc.stderr)


if __name__ == "__main__":
    qdbtool.use(sys.argv.pop(1))
    unittest.main(verbosity=2)
