"""qdbtool.exe and the Windows programs' identity, under Wine: every
qdbtool command, keys and signatures that cross between it, the Linux qdbtool
and OpenSSL, and the version resource and manifest Windows reads.

Run by update_run_test.py in its Wine prefix (see there).
"""
import hashlib
import json
import os
import pty
import re
import subprocess
import tempfile
import unittest

import qdbtool
from installation import PRODUCT_KEY, WINE, Installation
from scratch_folder import ScratchFolder

TARGET = None  # a WineTarget


def der_integer(value):
    body = value.lstrip(b"\0") or b"\0"
    if body[0] & 0x80:
        body = b"\0" + body
    return b"\x02" + bytes([len(body)]) + body


class WindowsTool(ScratchFolder, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tool-", dir=TARGET.scratch)
        self.exe = os.path.join(TARGET.build, "tools", "qdbtool.exe")

    def windows(self, *args):
        """qdbtool.exe with Windows paths for every argument that names a file here."""
        args = [TARGET.path(a) if a.startswith(self.dir) else a for a in args]
        proc = TARGET.execute(self.exe, args, cwd=self.dir)
        return proc.returncode, proc.stdout.decode().replace("\r\n", "\n")

    def linux(self, *args):
        proc = qdbtool.run(*args, cwd=self.dir)
        return proc.returncode, proc.stdout

    def assertOpensslAccepts(self, public_key, signed):
        """The 48-byte trailer's r and s, checked by OpenSSL over the content's MD5."""
        data = self.read(signed)
        content, r, s = data[:-48], data[-48:-28], data[-28:-8]
        digest = self.write("digest", hashlib.md5(content).digest())
        body = der_integer(r) + der_integer(s)
        signature = self.write("signature.der", b"\x30" + bytes([len(body)]) + body)
        proc = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", public_key,
                               "-in", digest, "-sigfile", signature], capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_keys_made_on_windows_sign_for_linux_and_openssl(self):
        self.assertEqual(self.windows("keygen", "--out-dir", self.path("keys"))[0], 0)
        private, public = self.path("keys/qdb-private.pem"), self.path("keys/qdb-public.pem")
        for pem, kind in ((private, "PRIVATE KEY"), (public, "PUBLIC KEY")):
            with open(pem, "rb") as f:
                text = f.read()
            self.assertTrue(text.startswith(b"-----BEGIN %s-----\n" % kind.encode()), text)
            self.assertNotIn(b"\r", text)
        # Wine turns the access list into mode bits: an entry for the user
        # alone leaves nothing for others (Wine grants its group what it
        # grants the user).
        self.assertEqual(os.stat(private).st_mode & 0o007, 0, oct(os.stat(private).st_mode))
        self.assertNotEqual(os.stat(public).st_mode & 0o004, 0, oct(os.stat(public).st_mode))
        self.assertEqual(subprocess.run(["openssl", "pkey", "-in", private, "-noout"]).returncode, 0)
        self.assertEqual(self.windows("keygen", "--out-dir", self.path("keys"))[0], 74)

        signed = self.write("binary", b"database part\r\n")
        self.assertEqual(self.windows("sign", "--kind", "binary", "--key", private, signed)[0], 0)
        self.assertEqual(self.linux("verify", "--mode", "dsa", "--key", public, signed)[0], 0)
        self.assertOpensslAccepts(public, signed)
        text = self.write("text", b"line\r\n")
        self.assertEqual(self.windows("sign", "--kind", "text-dsa", "--key", private, text)[0], 0)
        self.assertEqual(self.linux("verify", "--mode", "dsa", "--key", public, text)[0], 0)

    def test_czech_names_take_one_conversion(self):
        """Under code page 1250 every file call gets the name as the runtime
        converted it, so the folder is made and filled under its own name."""
        self.write("heslo", b"tajn\xe9\n")
        proc = TARGET.execute(self.exe, ["keygen", "--out-dir", "klíče", "--encrypt",
                                         "--passout", "file:heslo"], cwd=self.dir,
                              language="cs_CZ.UTF-8")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["heslo", "klíče"])
        self.assertEqual(sorted(os.listdir(self.path("klíče"))), ["qdb-private.pem", "qdb-public.pem"])
        private = self.path("klíče/qdb-private.pem")
        self.assertEqual(os.stat(private).st_mode & 0o007, 0, oct(os.stat(private).st_mode))
        self.assertEqual(subprocess.run(["openssl", "pkey", "-passin", "file:" + self.path("heslo"),
                                         "-in", private, "-noout"]).returncode, 0)

    def test_keys_made_on_linux_sign_the_same_bytes_on_windows(self):
        self.assertEqual(self.linux("keygen", "--out-dir", self.path("keys"))[0], 0)
        private, public = self.path("keys/qdb-private.pem"), self.path("keys/qdb-public.pem")
        on_windows = self.write("a", b"same content")
        on_linux = self.write("b", b"same content")
        self.assertEqual(self.windows("sign", "--kind", "binary", "--key", private, on_windows)[0], 0)
        self.assertEqual(self.linux("sign", "--kind", "binary", "--key", private, on_linux)[0], 0)
        self.assertEqual(self.read("a"), self.read("b"))
        self.assertEqual(self.windows("verify", "--mode", "dsa", "--key", public, on_windows)[0], 0)
        self.assertOpensslAccepts(public, on_windows)

    def test_packages_match_the_linux_tool(self):
        parts = ("qdb:daily:031300", "setup:setup:263", "news:headlines:1")
        self.assertEqual(self.windows("pack", "-o", self.path("w.qdu"), *parts)[0], 0)
        self.assertEqual(self.linux("pack", "-o", self.path("l.qdu"), *parts)[0], 0)
        self.assertEqual(self.read("w.qdu"), self.read("l.qdu"))
        shown = self.windows("inspect", self.path("w.qdu"))
        self.assertEqual(shown, self.linux("inspect", self.path("w.qdu")))

    def test_refusals_keep_their_exit_codes(self):
        signed = self.write("binary", b"content")
        self.assertEqual(self.windows("sign", "--kind", "text-md5", signed)[0], 0)
        cases = [(("sign", "--kind", "text-md5", signed), 65),
                 (("verify", "--mode", "md5", self.path("missing")), 74),
                 (("verify", "--mode", "md5", self.write("plain", b"no trailer")), 1),
                 (("pack", "qdb:daily:-1"), 65),
                 (("pack", "qdb:a:1", "qdb:b:2"), 65),
                 (("inspect", self.dir), 74),
                 (("verify", self.dir, signed), 74),
                 (("sign", "--kind", "text-md5", self.dir), 74),
                 (("pack", "-o", self.dir, "qdb:a:1"), 74),
                 (("--version",), 0),
                 (("frobnicate",), 64),
                 (("--help",), 0)]
        for args, code in cases:
            with self.subTest(args=args):
                self.assertEqual(self.windows(*args)[0], code)
                self.assertEqual(self.linux(*args)[0], code)

    def test_careless_inputs_on_windows(self):
        # A folder for a file is said as such, not as "Permission denied".
        proc = TARGET.execute(self.exe, ["inspect", TARGET.path(self.dir)], cwd=self.dir)
        self.assertEqual(proc.returncode, 74)
        self.assertTrue(proc.stderr.rstrip().endswith(b": is a folder"), proc.stderr)
        # The output is one of the parts under another spelling of its name.
        self.write("daily", b"database")
        self.assertEqual(self.windows("pack", "-o", "DAILY", "qdb:daily:1", "setup:setup:1")[0], 65)
        self.assertEqual(self.read("daily"), b"database")
        # OpenSSL reads a file: passphrase in text mode here: the CR goes with the LF.
        self.write("passphrase", b"correct horse\r\n")
        self.assertEqual(self.windows("keygen", "--out-dir", self.path("keys"), "--encrypt",
                                      "--passout", "file:passphrase")[0], 0)
        self.assertEqual(subprocess.run(["openssl", "pkey", "-in", self.path("keys/qdb-private.pem"),
                                         "-noout", "-passin", "pass:correct horse"]).returncode, 0)
        # The registry editor's default export, UTF-16 with a BOM.
        inst = Installation(TARGET)
        inst.package("qdb:daily:031300", "setup:setup:263")
        values = [f'"{name}"={value}' for name, value in inst.registry.items()]
        export = "\r\n".join(["Windows Registry Editor Version 5.00", "", f"[{PRODUCT_KEY}]", *values, ""])
        reg = self.write("export.reg", export.encode("utf-16"))
        proc = TARGET.execute(self.exe, ["check", TARGET.path(inst.storage), "--registry", TARGET.path(reg),
                                         "--lang", "en", "--json"], cwd=self.dir)
        self.assertEqual(json.loads(proc.stdout)["program_folder"], TARGET.path(inst.program), proc.stderr)

    def test_check_agrees_with_the_updater(self):
        # qdbtool.exe composes the box from its own message table and reads
        # the .reg file through the same reader as the Linux updater.
        for package, code in [(("qdb:daily:031300", "setup:setup:263"), 0),
                              (("qdb:daily:031201", "setup:setup:263"), 8)]:
            inst = Installation(TARGET)
            inst.package(*package)
            inst.relay_answers(["UpdatePackages 0 0x20000000", "UpdateFilesEx 0 0"])
            storage = TARGET.path(inst.storage)
            result = inst.run("/sfxstorage", storage)
            self.assertEqual(result.code, code, result)
            for given in (["--registry", TARGET.path(inst.reg_file())],
                          ["--program-folder", TARGET.path(inst.program), "--setup-version", "0x107"]):
                with self.subTest(code=code, installation=given[0]):
                    updater = {"wine64": "x64", "wine32": "x86"}[TARGET.name]
                    proc = TARGET.execute(self.exe, ["check", storage, *given, "--lang", "en",
                                                     "--updater", updater, "--json"], cwd=self.dir)
                    report = json.loads(proc.stdout)
                    self.assertEqual((proc.returncode, report["exit_code"], report["caption"], report["message"]),
                                     (code, code, result.caption, result.text), report)


class CzechUser(unittest.TestCase):
    """qdbtool.exe for a Czech user, whose ANSI code page is 1250: its JSON is
    UTF-8 (read here by a strict decoder), with the updater's own box text
    and every name as the user wrote it; text redirected to a pipe is in the
    ANSI code page, as the updater's box is."""

    LANGUAGE = "cs_CZ.UTF-8"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="czech-", dir=TARGET.scratch)
        self.exe = os.path.join(TARGET.build, "tools", "qdbtool.exe")
        # The updater build whose run check makes: the one whose relay the prefix has.
        self.updater = {"wine64": "x64", "wine32": "x86"}[TARGET.name]

    def tool(self, *args):
        args = [TARGET.path(a) if a.startswith(TARGET.scratch) else a for a in args]
        return TARGET.execute(self.exe, args, cwd=self.dir, language=self.LANGUAGE)

    def json(self, *args):
        proc = self.tool(*args, "--json")
        return proc.returncode, json.loads(proc.stdout.decode("utf-8", errors="strict"))

    def on_console(self, *args):
        """qdbtool.exe with a terminal behind its console: the text the
        terminal shows (Wine draws the console on it, in UTF-8)."""
        leader, follower = pty.openpty()
        proc = subprocess.Popen([WINE, self.exe, *args], stdin=follower, stdout=follower,
                                stderr=follower, cwd=self.dir, env=dict(TARGET.env, LC_ALL=self.LANGUAGE))
        os.close(follower)
        drawn = b""
        while True:
            try:
                data = os.read(leader, 65536)
            except OSError:  # the terminal is gone with its last user
                break
            if not data:
                break
            drawn += data
        os.close(leader)
        self.assertEqual(proc.wait(timeout=120), 65)
        # A cursor move stands for the spaces it skips; other sequences go.
        drawn = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m[1] or 1), drawn)
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", drawn).decode("utf-8")

    def test_check_gives_the_updaters_box_text(self):
        for package, code in [(("qdb:daily:031300", "setup:setup:263"), 0),
                              (("qdb:daily:031201", "setup:setup:263"), 8)]:
            with self.subTest(code=code):
                inst = Installation(TARGET)
                inst.package(*package)
                inst.relay_answers(["UpdatePackages 0 0x20000000", "UpdateFilesEx 0 0"])
                result = inst.run("/sfxstorage", TARGET.path(inst.storage), language=self.LANGUAGE)
                self.assertEqual(result.code, code, result)
                self.assertIn(result.caption, ("Zpráva", "Chyba"))
                given = ("check", inst.storage, "--registry", inst.reg_file(), "--updater", self.updater)
                exit_code, report = self.json(*given)
                self.assertEqual((exit_code, report["exit_code"], report["caption"], report["message"]),
                                 (code, code, result.caption, result.text), report)
                text = self.tool(*given).stdout.replace(b"\r\n", b"\n")
                self.assertIn(f'caption "{result.caption}"\n{result.text}\n'.encode("cp1250"), text)

    def test_names_with_czech_letters_come_back_intact(self):
        inst = Installation(TARGET)
        program = os.path.join(inst.root, "Program Česká")
        os.rename(inst.program, program)
        open(os.path.join(inst.storage, "nastavení"), "w").close()
        package = os.path.join(inst.storage, "prod-kx_pro.qdu")
        self.assertEqual(self.tool("pack", "-o", package, "qdb:denní.qdb:031300",
                                   "setup:nastavení:263").returncode, 0)

        code, report = self.json("check", inst.storage, "--program-folder", program,
                                 "--setup-version", "0x107", "--updater", self.updater)
        self.assertEqual((code, report["program_folder"], report["missing_parts"]),
                         (0, TARGET.path(program), ["denní.qdb"]), report)
        self.assertEqual(report["hand_off"]["library"], TARGET.path(program) + r"\setup\pkgrelay.dll")
        self.assertTrue(report["hand_off"]["library_found"])
        warning = self.tool("check", inst.storage, "--program-folder", program,
                            "--setup-version", "0x107", "--updater", self.updater).stderr
        self.assertIn('names "denní.qdb", which'.encode("cp1250"), warning)

        code, report = self.json("inspect", package)
        self.assertEqual((code, [p["name"] for p in report["components"]], report["records"]["qdb"]["name"]),
                         (0, ["denní.qdb", "nastavení"], "denní.qdb"), report)
        # The Linux tool reads the same bytes, which are not UTF-8 there.
        linux = json.loads(qdbtool.run("inspect", "--json", package).stdout)
        self.assertEqual(linux["components"][0]["name"], "denn\ufffd.qdb")

        signed = os.path.join(self.dir, "podpis ěščř.txt")
        with open(signed, "wb") as f:
            f.write(b"line\r\n")
        self.assertEqual(self.tool("sign", "--kind", "text-md5", signed).returncode, 0)
        code, report = self.json("verify", "--mode", "md5", signed)
        self.assertEqual((code, report["files"][0]["file"], report["files"][0]["verdict"]),
                         (0, TARGET.path(signed), "valid"), report)

        missing = os.path.join(self.dir, "chybí.qdu")
        code, report = self.json("inspect", missing)
        self.assertEqual((code, report),
                         (74, {"exit_code": 74,
                               "error": f"cannot read {TARGET.path(missing)}: No such file or directory"}))

    def test_version_resource_letters(self):
        program = os.path.join(TARGET.build, "tests", "wine", "lettered_version.exe")
        strings = [{"name": "CompanyName", "value": "Žluťoučký kůň, s.r.o."},
                   {"name": "FileDescription", "value": "Zkušební program: ěščřžýáíé, Ω ≠ ∞"}]
        code, report = self.json("inspect", program)  # no updater: 65
        self.assertEqual((code, report["version_resource"]["strings"]), (65, strings), report)
        linux = qdbtool.run("inspect", "--json", program)
        self.assertEqual(json.loads(linux.stdout)["version_resource"]["strings"], strings)
        # Redirected, the text is in code page 1250 (which lacks the last three);
        # on a console every letter shows.
        text = self.tool("inspect", program).stdout.replace(b"\r\n", b"\n")
        self.assertIn("  CompanyName      Žluťoučký kůň, s.r.o.\n".encode("cp1250"), text)
        self.assertIn("  FileDescription  Zkušební program: ěščřžýáíé, ".encode("cp1250"), text)
        shown = self.on_console("inspect", TARGET.path(program))
        self.assertIn("Zkušební program: ěščřžýáíé, Ω ≠ ∞", shown)


class WindowsIdentity(unittest.TestCase):
    """The version resource and manifest, as Windows reads them."""

    def test_version_resource_and_manifest(self):
        with open(os.path.join(TARGET.build, "version_info.txt")) as f:
            expected = dict(line.split("=", 1) for line in f.read().splitlines())
        version = expected["FileVersion"]
        probe = os.path.join(TARGET.build, "tests", "wine", "version_probe.exe")
        for program in (TARGET.updater, os.path.join(TARGET.build, "tools", "qdbtool.exe")):
            name = os.path.basename(program)
            with self.subTest(name):
                proc = TARGET.execute(probe, [TARGET.path(program)], cwd=TARGET.scratch)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                out = proc.stdout.decode().replace("\r\n", "\n")
                fields, _, manifest = out.partition("manifest:\n")
                fields = dict(line.split("=", 1) for line in fields.splitlines())
                for key, value in expected.items():
                    self.assertEqual(fields.get(key), value, out)
                self.assertEqual(fields["fixed"], f"{version}.0 {version}.0")
                self.assertEqual(fields["OriginalFilename"], name)
                self.assertTrue(fields["FileDescription"])
                self.assertRegex(manifest, r'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>')
                self.assertEqual(len(re.findall(r"<supportedOS Id=", manifest)), 5, manifest)
                # qdbtool's own reading of the resource agrees with Windows'.
                shown = qdbtool.run("inspect", "--json", program)
                resource = json.loads(shown.stdout)["version_resource"]
                self.assertEqual(f"{resource['file_version']} {resource['product_version']}", fields["fixed"])
                strings = {s["name"]: s["value"] for s in resource["strings"]}
                for key, value in strings.items():
                    self.assertEqual(fields.get(key), value, out)
                self.assertEqual(set(expected) - set(strings), set())


def load(loader, target):
    global TARGET
    TARGET = target
    return unittest.TestSuite([loader.loadTestsFromTestCase(WindowsTool),
                               loader.loadTestsFromTestCase(CzechUser),
                               loader.loadTestsFromTestCase(WindowsIdentity)])
