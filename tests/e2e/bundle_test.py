"""The bundle users download, run as they run it: made by `qdbtool bundle`
from the build's stub, signed updater and a storage folder, signed with
`qdbtool sign --kind binary`, and run on throw-away installations natively
or under Wine. After every run the temporary folder the test gives the
bundle holds nothing.

Run by update_run_test.py for each target (see there), in its Wine prefix.
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import qdbtool
from installation import Installation, NativeTarget

TARGET = None  # a NativeTarget or WineTarget
ENGLISH = CZECH = None  # update_run_test's message tables

PACKAGE = ("qdb:daily.qdb:031300", "setup:setup.bin:263", "news:news.txt:1")
PART_FILES = {"daily.qdb": os.urandom(48 << 10) + b"QDB 0313-00\n" * 4096,
              "setup.bin": b"setup 263\n", "news.txt": b"news\n"}
CONTINUE_AND_INSTALL = ("UpdatePackages 0 0x20000000", "UpdateFilesEx 0 0")
FOOTER = struct.Struct("<8sQQII")
ENTRY = struct.Struct("<QQBB")
FOLDER = re.compile(r"qdb-sfx-[0-9a-f]{16}$")


def native():
    return isinstance(TARGET, NativeTarget)


def build_file(*parts):
    return os.path.join(TARGET.build, *parts)


def sign(path):
    """Signed in place; a bundle stays as executable as qdbtool made it."""
    qdbtool.run("sign", "--kind", "binary", "--key", build_file("keys", "development-private.pem"), path,
                check=True)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o755)
    return path


def payload_layout(signed):
    """The footer's fields and each entry's (name, data offset, stored size)
    of a bundle signed with a 48-byte trailer."""
    end = len(signed) - 48
    magic, offset, size, count, _ = FOOTER.unpack_from(signed, end - FOOTER.size)
    assert magic == b"QDBSFX01", magic
    entries, at = [], offset
    for _ in range(count):
        stored, _, _, length = ENTRY.unpack_from(signed, at)
        name = signed[at + ENTRY.size:at + ENTRY.size + length]
        entries.append((name, at + ENTRY.size + length, stored))
        at += ENTRY.size + length + stored
    return offset, entries, end


def entry(name, data, method=0, stored=None, original=None):
    body = zlib.compress(data, 9) if method == 8 else data
    return ENTRY.pack(len(body) if stored is None else stored,
                      len(data) if original is None else original, method, len(name)) + name + body


def hostile_bundle(stub, entries, count=None):
    """stub, then entries as given, zero padding and a footer that fits them."""
    body = b"".join(entries)
    padding = b"\0" * (-(len(stub) + len(body) + FOOTER.size) % 8)
    footer = FOOTER.pack(b"QDBSFX01", len(stub), len(body) + len(padding),
                         len(entries) if count is None else count, 0)
    return stub + body + padding + footer


class Bundle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """Made once for every class here: the storage folder, the temporary
        folder and the signed bundle."""
        if hasattr(Bundle, "signed"):
            return
        cls = Bundle
        cls.dir = tempfile.mkdtemp(prefix="bundle-", dir=TARGET.scratch)
        cls.tmp = os.path.join(cls.dir, "temp")
        os.mkdir(cls.tmp)
        TARGET.use_temporary_folder(cls.tmp)
        cls.storage = os.path.join(cls.dir, "update")
        os.mkdir(cls.storage)
        for name, data in PART_FILES.items():
            write(os.path.join(cls.storage, name), data)
        qdbtool.run("pack", "--strict", "-o", os.path.join(cls.storage, "prod-kx_pro.qdu"), *PACKAGE,
                    check=True)
        cls.stub = build_file("bundle", "qdbsfx" if native() else "qdbsfx.exe")
        cls.bundle = cls.make_bundle("qdb-update")
        cls.signed = read(cls.bundle)
        cls.updater_name = b"qdbupdate" if native() else b"qdbupdate.exe"

    @classmethod
    def make_bundle(cls, name):
        path = os.path.join(cls.dir, name)
        qdbtool.run("bundle", "--updater", TARGET.updater, "--stub", cls.stub, "-o", path, cls.storage,
                    check=True)
        return sign(path)

    def install(self, answers=CONTINUE_AND_INSTALL, relay="pkgrelay"):
        inst = Installation(TARGET, relay)
        inst.relay_answers(answers)
        return inst

    def run_bundle(self, inst, *args, program=None, language="en_US.UTF-8"):
        """The bundle's run; afterwards the temporary folder must be empty."""
        result = TARGET.run(inst, list(args), language, program or self.bundle)
        self.assertEqual(os.listdir(self.tmp), [], f"left in the temporary folder by {result}")
        return result

    def assertBox(self, result, code, body, table=None, **values):
        table = table or ENGLISH
        self.assertEqual(result.code, code, result)
        self.assertEqual((result.caption, result.style, result.text),
                         (table["message" if code < 2 else "error"], 0x40 if code < 2 else 0x10,
                          table[body].format(**values)), result)

    def assertCheckAgrees(self, inst, result, language):
        """`qdbtool check BUNDLE` gives the run's result and box (natively,
        where its dry run and the run see one file system)."""
        if not native():
            return
        proc = qdbtool.run("check", self.bundle, "--registry", inst.reg_file(), "--lang", language,
                           "--json")
        report = json.loads(proc.stdout)
        self.assertEqual(report["exit_code"], proc.returncode)
        self.assertEqual((report["exit_code"], report["caption"], report["message"]),
                         (result.code, result.caption, result.text), report)
        self.assertEqual(os.listdir(self.tmp), [], "check left its folder")

    def test_results_of_the_updater_through_the_bundle(self):
        def no_key(inst): inst.registry.update(Zevra4ProgramFolder=None, SetupVersion=None)
        def no_library(inst): os.remove(os.path.join(inst.setup, "pkgrelay.dll"))
        def busy(inst): inst.relay_answers(["UpdatePackages 5 0x2000000A"])
        def current(inst): inst.relay_answers(["UpdatePackages 0 0x1"])
        def old_program(inst): inst.registry["SetupVersion"] = "dword:00000102"
        values = dict(old="0312-01", new="0313-00", osver="4.1.263", si="0x00000002",
                      st="0xFFFFFFFF", le="0x00000000")
        # (change, arguments, user's language, result, message, table the box
        # is in); check's installer always succeeds, so it is compared where
        # the installer's answer does not decide.
        cases = [(current, (), "en_US.UTF-8", 0, 257, ENGLISH),
                 (no_key, (), "cs_CZ.UTF-8", 4, 260, CZECH),
                 (no_library, (), "en_US.UTF-8", 6, 262, ENGLISH),
                 # A Polish user: English by default, on a code page with Czech letters.
                 (no_library, ("/lang", "cze"), "pl_PL.UTF-8", 6, 262, CZECH),
                 (busy, ("/silent",), "en_US.UTF-8", 7, None, None),
                 (old_program, (), "en_US.UTF-8", 9, 265, ENGLISH),
                 (old_program, ("/lang", "eng"), "cs_CZ.UTF-8", 9, 265, ENGLISH)]
        for change, args, language, code, body, table in cases:
            with self.subTest(code=code, args=args, language=language):
                inst = self.install()
                change(inst)
                result = self.run_bundle(inst, *args, language=language)
                if body is None:
                    self.assertEqual((result.code, result.shown), (code, False), result)
                else:
                    self.assertBox(result, code, body, table, **values)
                    if not args and change is not current:
                        self.assertCheckAgrees(inst, result, language[:2])

    def test_installs_then_finds_nothing_newer(self):
        inst = self.install()
        result = self.run_bundle(inst)
        self.assertBox(result, 0, 256, old="0312-01", new="0313-00")
        self.assertCheckAgrees(inst, result, "en")
        log = inst.relay_log()
        self.assertEqual(len(log), 2, log)
        # The updater ran in the bundle's own folder under the given temporary folder.
        folder = re.fullmatch(r"UpdatePackages 0 \[/sfx /sfxstorage (.*)\] 1 2 status", log[0])
        self.assertIsNotNone(folder, log)
        self.assertTrue(folder[1].startswith(TARGET.path(self.tmp)), log)
        self.assertRegex(folder[1], FOLDER)
        inst.setup_ini("daily.qdb-31300")  # as the installer leaves it
        result = self.run_bundle(inst)
        self.assertBox(result, 8, 264)
        self.assertCheckAgrees(inst, result, "en")
        self.assertEqual(len(inst.relay_log()), 2, "the second run called the relay")

    def damaged(self, name, data):
        """Runs a damaged copy: result 2, box 258 unless silent, and no relay call."""
        inst = self.install()
        program = write(os.path.join(self.dir, name), data)
        result = self.run_bundle(inst, "/lang", "cze", program=program, language="pl_PL.UTF-8")
        self.assertBox(result, 2, 258, CZECH)
        self.assertEqual(inst.relay_log(), [])
        # inspect never calls it valid: refused, or, cut before its trailer, unsigned.
        self.assertIn(qdbtool.run("inspect", program).returncode, (1, 65))
        return result

    def test_a_flipped_byte_or_a_cut_gives_2(self):
        offset, entries, end = payload_layout(self.signed)
        positions = {"stub": offset // 2, "updater entry": entries[0][1] + entries[0][2] // 2,
                     "storage entry": entries[-1][1] + entries[-1][2] - 1,
                     "entry header": offset + 3, "footer": end - 20, "trailer": end + 5}
        for where, at in positions.items():
            with self.subTest(where):
                data = bytearray(self.signed)
                data[at] ^= 0x01
                self.damaged("flipped.exe", bytes(data))
        with self.subTest("cut short"):
            self.damaged("cut.exe", self.signed[:-1000])

    def test_hostile_entries_in_a_signed_bundle_are_refused(self):
        stub = read(self.stub)
        updater = entry(self.updater_name, read(TARGET.updater))
        package = entry(b"prod-kx_pro.qdu", read(os.path.join(self.storage, "prod-kx_pro.qdu")))
        evil = b"evil-marker"
        parts = [entry(name.encode(), data) for name, data in PART_FILES.items()]
        with self.subTest("control: the same writing, sound entries, installs"):
            program = sign(write(os.path.join(self.dir, "sound.exe"),
                                 hostile_bundle(stub, [updater, package, *parts])))
            self.assertEqual(self.run_bundle(self.install(), "/silent", program=program).code, 0)
        cases = {
            "parent folder": [updater, package, entry(b"../" + evil, evil)],
            "backslash": [updater, package, entry(b"..\\" + evil, evil)],
            "drive": [updater, package, entry(b"C:" + evil, evil)],
            "device name": [updater, package, entry(b"con.txt", evil)],
            "duplicate in another case": [updater, package, entry(b"PROD-kx_pro.QDU", evil)],
            "updater not first": [package, updater],
            "size past the payload": [updater, package, entry(evil, evil, stored=1 << 40)],
            "inflates past its size": [updater, package,
                                       entry(evil, b"\0" * (1 << 20), method=8, original=4096)],
            "unknown method": [updater, package, entry(evil, evil, method=1)],
            "outside ASCII": [updater, package, entry("evil-\u00e1".encode(), evil)],
            "longer than a stub can create": [updater, package, entry(b"e" * 255, evil)],
        }
        for name, entries in cases.items():
            with self.subTest(name):
                program = sign(write(os.path.join(self.dir, "hostile.exe"),
                                     hostile_bundle(stub, entries)))
                before = sorted(os.walk(self.dir))
                inst = self.install()
                result = self.run_bundle(inst, "/silent", program=program)
                self.assertEqual((result.code, result.shown), (2, False), result)
                self.assertEqual(inst.relay_log(), [])
                self.assertEqual(sorted(os.walk(self.dir)), before, "a file was written")
                os.remove(program)
        with self.subTest("entry count beyond the entries"):
            program = sign(write(os.path.join(self.dir, "hostile.exe"),
                                 hostile_bundle(stub, [updater, package], count=3)))
            self.assertEqual(self.run_bundle(self.install(), "/silent", program=program).code, 2)

    def test_check_takes_no_updater_build_with_a_bundle(self):
        inst = self.install()
        proc = qdbtool.run("check", self.bundle, "--registry", inst.reg_file(), "--updater", "x64")
        self.assertEqual(proc.returncode, 64, proc.stderr)
        self.assertEqual(proc.stderr, "qdbtool check: --updater goes with a storage folder: a "
                                      "bundle carries its own\nsee 'qdbtool help check'\n")

    def relay_folder(self, inst):
        """The storage folder the updater handed to the relay."""
        log = inst.relay_log()
        folder = re.fullmatch(r"UpdatePackages 0 \[/sfx /sfxstorage (.*)\] 1 2 status", log[0])
        self.assertIsNotNone(folder, log)
        return folder[1]

    def test_check_names_the_folder_the_stub_passes(self):
        """check of a bundle, by the qdbtool of the bundle's own system
        (qdbtool.exe under Wine), hands off the storage folder as the stub
        passes it to the updater, byte for byte but for its random digits."""
        inst = self.install()
        self.assertEqual(self.run_bundle(inst, "/silent").code, 0)
        args = ["check", TARGET.path(self.bundle), "--registry", TARGET.path(inst.reg_file()), "--json"]
        if native():
            out = qdbtool.run(*args).stdout
        else:
            out = TARGET.execute(os.path.join(TARGET.build, "tools", "qdbtool.exe"), args,
                                 cwd=self.dir).stdout.decode()
        self.assertEqual(os.listdir(self.tmp), [], "check left its folder")
        digits = re.compile(r"[0-9a-f]{16}$")
        command = json.loads(out)["hand_off"]["calls"][0]["command"]
        self.assertEqual(digits.sub("*", command), "/sfx /sfxstorage " + digits.sub("*", self.relay_folder(inst)))

    def test_the_caller_cannot_move_the_storage_folder(self):
        """A newer package lies in the current folder, where an updater
        without a storage folder looks, and in a folder the caller names;
        whatever the caller passes, the bundle's own is installed."""
        for args in (["/silent", "/lang"], ["/sfxstorage", "OTHER", "/lang"], ["/sfxstorage"],
                     ["/lang", "/sfxstorage"]):
            with self.subTest(args=args):
                inst = self.install()
                other = os.path.join(inst.root, "other")
                os.mkdir(other)
                for folder in (inst.root, other):
                    qdbtool.run("pack", "-o", os.path.join(folder, "prod-kx_pro.qdu"),
                                "qdb:daily.qdb:039900", "setup:setup.bin:263", check=True)
                args = [TARGET.path(other) if arg == "OTHER" else arg for arg in args]
                result = self.run_bundle(inst, *args)
                self.assertEqual(result.code, 0, result)
                folder = self.relay_folder(inst)
                self.assertTrue(folder.startswith(TARGET.path(self.tmp)), folder)
                self.assertRegex(folder, FOLDER)

    def test_a_name_at_the_bound_installs(self):
        """133 bytes, the longest name a bundle may hold: within the
        updater's paths under a usual temporary folder."""
        storage = shutil.copytree(self.storage, os.path.join(tempfile.mkdtemp(dir=self.dir), "update"))
        name = "d" * 129 + ".qdb"
        os.rename(os.path.join(storage, "daily.qdb"), os.path.join(storage, name))
        qdbtool.run("pack", "--strict", "-o", os.path.join(storage, "prod-kx_pro.qdu"),
                    f"qdb:{name}:031300", "setup:setup.bin:263", "news:news.txt:1", check=True)
        program = os.path.join(os.path.dirname(storage), "long-name")
        qdbtool.run("bundle", "--updater", TARGET.updater, "--stub", self.stub, "-o", program,
                    storage, check=True)
        inst = self.install()
        result = self.run_bundle(inst, "/silent", program=sign(program))
        self.assertEqual((result.code, result.shown), (0, False), result)
        self.assertEqual(len(inst.relay_log()), 2, inst.relay_log())

    def test_what_the_updater_cannot_take_ends_with_the_stubs_own_failure(self):
        """A temporary folder of 250 characters leaves the updater no room
        for its own path: the stub takes the folder's short form, and the
        update installs; Linux has none, and the stub ends with its own
        failure (2, its box unless /silent), never the updater's refusal of
        itself, which /silent does not hide. An argument that fills the
        stub's own command line to 32,700 characters leaves too little room in the
        updater's, which holds the temporary folder twice: on Linux the
        stub's own failure; Windows may offer a folder short enough
        (ProgramData's), from which the update installs."""
        long_temp = os.path.join(self.dir, "long")
        long_temp += "-" + "t" * (250 - len(TARGET.path(long_temp)) - 1)
        os.mkdir(long_temp)
        self.assertEqual(len(TARGET.path(long_temp)), 250)
        TARGET.use_temporary_folder(long_temp)
        try:
            inst = self.install()
            silent = self.run_bundle(inst, "/silent")
            shown = self.run_bundle(inst)
        finally:
            TARGET.use_temporary_folder(self.tmp)
        self.assertEqual(os.listdir(long_temp), [])
        if not native():
            self.assertEqual((silent.code, silent.shown), (0, False), silent)
            self.assertBox(shown, 0, 256, old="0312-01", new="0313-00")
            self.assertRegex(self.relay_folder(inst), r"~.*\\qdb-sfx-[0-9a-f]{16}$")
        else:
            self.assertEqual((silent.code, silent.shown), (2, False), silent)
            self.assertBox(shown, 2, 258)
            self.assertEqual(inst.relay_log(), [])
        for args in (["/silent"], ["/lang", "eng"]):
            with self.subTest(args=args):
                inst = self.install()
                # '"<bundle>" <args> <argument>': 32,700 characters.
                fixed = len(TARGET.path(self.bundle)) + 2 + len(" ".join(args)) + 2
                result = self.run_bundle(inst, *args, "x" * (32700 - fixed))
                if result.code == 0 and not native():
                    self.assertRegex(self.relay_folder(inst), FOLDER)
                    continue
                if args == ["/silent"]:
                    self.assertEqual((result.code, result.shown), (2, False), result)
                else:
                    self.assertBox(result, 2, 258)
                self.assertEqual(inst.relay_log(), [])

    def test_a_umask_that_takes_the_owners_bits_changes_nothing(self):
        """The private folder's and its files' modes are set, not left to
        the umask: a folder its owner cannot open would stay for good."""
        if not native():
            self.skipTest("a POSIX umask")
        inst = self.install()
        inst.reg_file()  # rewritten for the run, keeping its mode
        saved = os.umask(0o700)
        try:
            result = self.run_bundle(inst, "/silent")
        finally:
            os.umask(saved)
        self.assertEqual((result.code, result.shown), (0, False), result)

    def test_inspect_lists_entries_and_both_verdicts(self):
        proc = qdbtool.run("inspect", "--json", self.bundle, check=True)
        report = json.loads(proc.stdout)
        names = [e["name"] for e in report["entries"]]
        self.assertEqual(names, [self.updater_name.decode(), "prod-kx_pro.qdu", "daily.qdb",
                                 "setup.bin", "news.txt"])
        self.assertEqual(report["self_check"], "valid")
        self.assertEqual(report["updater"]["self_check"], "valid")
        self.assertEqual(report["updater"]["accepts_itself"], True)
        self.assertEqual(report["updater"]["size"], os.path.getsize(TARGET.updater))
        sizes = {e["name"]: e["original_size"] for e in report["entries"]}
        self.assertEqual(sizes["daily.qdb"], len(PART_FILES["daily.qdb"]))
        methods = {e["name"]: e["method"] for e in report["entries"]}
        self.assertEqual((methods["daily.qdb"], methods["news.txt"]), ("deflated", "stored"))
        text = qdbtool.run("inspect", self.bundle, check=True).stdout
        self.assertIn("bundle: valid (the stub accepts its own file and extracts it)", text)
        self.assertIn("self-check: valid (the updater accepts its own file)", text)
        unsigned = shutil.copy(self.bundle, os.path.join(self.dir, "unsigned"))
        with open(unsigned, "r+b") as f:
            f.truncate(os.path.getsize(unsigned) - 48)
        self.assertEqual(qdbtool.run("inspect", unsigned).returncode, 1)


class BundleCommand(unittest.TestCase):
    """What `qdbtool bundle` refuses, each with exit 65 (74 for a file it
    cannot read) and no output file. The inputs are this build's programs."""

    setUpClass = Bundle.setUpClass

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="bundle-command-", dir=Bundle.dir)
        self.out = os.path.join(self.dir, "out")

    def skip_unless_native(self):
        if not native():
            self.skipTest("qdbtool takes its inputs alike whatever the target")

    def copy_storage(self):
        return shutil.copytree(Bundle.storage, os.path.join(tempfile.mkdtemp(dir=self.dir), "update"))

    def bundle(self, *args, updater=None, stub=None, cwd=None, timeout=None):
        stub_args = ["--stub", stub or Bundle.stub] if stub != "" else []
        return qdbtool.run("bundle", "--updater", updater or TARGET.updater, *stub_args, *args, cwd=cwd,
                           timeout=timeout)

    def test_refusals(self):
        updater, stub = read(TARGET.updater), read(Bundle.stub)
        marker = stub.index(b"QDB-BUIL")
        other_key = bytearray(stub)
        other_key[marker + 16 + 128 + 20 + 128 + 127] ^= 0x01  # y: still a well-formed key
        pe_machine = 0x8664 if native() or b"PE\0\0\x4c\x01" in updater[:1024] else 0x14C
        pe = bytearray(0x200)
        pe[0:2], pe[0x3C:0x40] = b"MZ", struct.pack("<I", 0x80)
        pe[0x80:0x86] = b"PE\0\0" + struct.pack("<H", pe_machine)
        pe[0x94:0x96], pe[0x98:0x9A] = struct.pack("<H", 0xE0), struct.pack("<H", 0x10B)
        pe[0x98 + 92:0x98 + 96] = struct.pack("<I", 16)

        def unsigned(): return {"updater": write(os.path.join(self.dir, "unsigned"), updater[:-48])}
        def foreign_stub(): return {"stub": write(os.path.join(self.dir, "foreign"), bytes(pe))}
        def other_stub(): return {"stub": write(os.path.join(self.dir, "other"), bytes(other_key))}
        def missing_part():
            storage = self.copy_storage()
            os.remove(os.path.join(storage, "news.txt"))
            return {"storage": storage}
        def refused_description():
            storage = self.copy_storage()
            write(os.path.join(storage, "prod-kx_pro.qdu"), b"KRVsetupFPkgFilX" + bytes(8))
            return {"storage": storage}
        def folder_in_name():
            storage = self.copy_storage()
            os.mkdir(os.path.join(storage, "sub"))
            write(os.path.join(storage, "sub", "daily.qdb"), b"db")
            qdbtool.run("pack", "-o", os.path.join(storage, "prod-kx_pro.qdu"),
                        "qdb:sub/daily.qdb:031300", "setup:setup.bin:263", check=True)
            return {"storage": storage}
        def part_named(name):
            storage = self.copy_storage()
            os.rename(os.path.join(storage, "daily.qdb"), os.path.join(storage, name))
            qdbtool.run("pack", "-o", os.path.join(storage, "prod-kx_pro.qdu"),
                        f"qdb:{name}:031300", "setup:setup.bin:263", "news:news.txt:1", check=True)
            return {"storage": storage}
        def non_ascii_name(): return part_named("daily-\u00e1.qdb")
        def long_name(): return part_named("d" * 130 + ".qdb")
        def no_description():
            storage = self.copy_storage()
            os.remove(os.path.join(storage, "prod-kx_pro.qdu"))
            return {"storage": storage}
        cases = [(unsigned, 65, "is not signed"), (foreign_stub, 65, "the stub"),
                 (other_stub, 65, "built-in key"), (missing_part, 65, "news.txt"),
                 (refused_description, 65, "the updater refuses"),
                 (folder_in_name, 65, "not a plain file name"),
                 (non_ascii_name, 65, "outside ASCII"), (long_name, 65, "longer than 133 bytes"),
                 (no_description, 74, "prod-kx_pro.qdu")]
        for make, code, message in cases:
            with self.subTest(make.__name__):
                given = make()
                proc = self.bundle("-o", self.out, given.get("storage", Bundle.storage),
                                   updater=given.get("updater"), stub=given.get("stub"))
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertFalse(os.path.exists(self.out))

    def made_by_hand(self, name, stub, updater):
        """A signed bundle with `stub` in front and `updater` as entry 0, as
        qdbtool bundle would refuse to make it."""
        description = read(os.path.join(Bundle.storage, "prod-kx_pro.qdu"))
        entries = [entry(Bundle.updater_name, updater, 8), entry(b"prod-kx_pro.qdu", description),
                   *(entry(part.encode(), data) for part, data in PART_FILES.items())]
        return sign(write(os.path.join(self.dir, name), hostile_bundle(stub, entries)))

    def test_each_program_only_in_its_role(self):
        """Told by what each file is, whatever its name: bundle refuses a
        program out of its role, and inspect and check a bundle made with one."""
        stub, updater = read(Bundle.stub), read(TARGET.updater)
        not_a_stub, bundle = "not a bundle's stub: it lacks the mark", "a bundle, not "
        for updater_arg, stub_arg, reason in (
                (Bundle.bundle, Bundle.stub, "is a bundle, not an updater"),
                (Bundle.stub, Bundle.stub, "is a bundle's stub (it carries the stub's mark), not an updater"),
                (TARGET.updater, TARGET.updater, "is " + not_a_stub),
                (TARGET.updater, Bundle.bundle, "is a bundle, not a stub"),
                (TARGET.updater, qdbtool.PATH, "is " + not_a_stub)):
            with self.subTest(updater=os.path.basename(updater_arg), stub=os.path.basename(stub_arg)):
                proc = self.bundle("-o", self.out, Bundle.storage, updater=updater_arg, stub=stub_arg)
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertIn(reason, proc.stderr)
                self.assertFalse(os.path.exists(self.out))
        installation = ["--program-folder", self.dir, "--setup-version", "263"]
        for name, made, reason in (
                ("bundle as updater", lambda: self.made_by_hand("nested", stub, Bundle.signed),
                 "updater entry is " + bundle + "an updater"),
                ("stub as updater", lambda: self.made_by_hand("stub-updater", stub, stub),
                 "updater entry is a bundle's stub"),
                ("updater as stub", lambda: self.made_by_hand("updater-stub", updater, updater),
                 "in front of the payload is " + not_a_stub)):
            with self.subTest(name):
                path = made()
                proc = qdbtool.run("inspect", path)
                self.assertEqual(proc.returncode, 65, proc.stdout)
                self.assertIn(reason.split(" is ", 1)[1], proc.stdout)
                self.assertNotIn("self-check: valid (the updater", proc.stdout)
                proc = qdbtool.run("check", path, *installation)
                self.assertEqual(proc.returncode, 65, proc.stdout + proc.stderr)
                self.assertIn(reason, proc.stderr)
                self.assertEqual(os.listdir(Bundle.tmp), [], "inspect or check left its folder")

    def test_default_names_of_stub_and_output(self):
        folder = os.path.join(self.dir, "dist")
        os.mkdir(folder)
        updater = shutil.copy(TARGET.updater, folder)
        shutil.copy(Bundle.stub, folder)
        umask = os.umask(0o022)
        self.addCleanup(os.umask, umask)
        proc = self.bundle(Bundle.storage, updater=updater, stub="", cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # The build in the name: an x86 and an x64 bundle never take each other's place.
        name = "qdb-update-0313-00-" + {"native": "linux", "wine64": "x64.exe",
                                        "wine32": "x86.exe"}[TARGET.name]
        made = os.path.join(self.dir, name)
        self.assertEqual(os.path.getsize(made), len(Bundle.signed) - 48)
        self.assertIn(f"next: qdbtool sign --kind binary --key KEY {name}", proc.stdout)
        self.assertEqual(os.stat(made).st_mode & 0o777, 0o755, "runs as it is")

    def test_an_output_is_never_an_input_nor_an_existing_file(self):
        """Refused whatever its name there, and with --force too: the
        updater, the stub, a storage file. An existing file is replaced only
        with --force. Copies of the build's programs stand in for them."""
        self.skip_unless_native()
        updater = shutil.copy(TARGET.updater, self.dir)
        stub = shutil.copy(Bundle.stub, os.path.join(self.dir, "stub"))
        storage = self.copy_storage()
        os.symlink(os.path.join(storage, "prod-kx_pro.qdu"), os.path.join(self.dir, "link"))
        os.link(os.path.join(storage, "setup.bin"), os.path.join(self.dir, "hard"))
        cases = [(updater, "the updater"), (stub, "the stub"),
                 (os.path.join(storage, "daily.qdb"), "the storage folder's daily.qdb"),
                 (os.path.join(self.dir, "link"), "the storage folder's prod-kx_pro.qdu"),
                 (os.path.join(self.dir, "hard"), "the storage folder's setup.bin")]
        inputs = [updater, stub] + [os.path.join(storage, n) for n in os.listdir(storage)]
        before = {path: read(path) for path in inputs}
        for output, input_ in cases:
            for force in ([], ["--force"]):
                with self.subTest(output=output, force=force):
                    proc = self.bundle("-o", output, *force, storage, updater=updater, stub=stub)
                    self.assertEqual(proc.returncode, 65, proc.stderr)
                    self.assertIn(f"{output} is {input_}: writing it would destroy it", proc.stderr)
                    self.assertEqual({path: read(path) for path in inputs}, before)
        existing = write(os.path.join(self.dir, "qdb-update.exe"), b"the signed release")
        proc = self.bundle("-o", existing, storage, updater=updater, stub=stub)
        self.assertEqual(proc.returncode, 65, proc.stderr)
        self.assertIn(f"{existing} exists: --force replaces it", proc.stderr)
        self.assertEqual(read(existing), b"the signed release")
        proc = self.bundle("-o", existing, "--force", storage, updater=updater, stub=stub)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(read(existing)), len(Bundle.signed) - 48)

    def test_the_storage_folder_is_read_as_regular_files_only(self):
        """A link is followed only with --dereference; a FIFO, a device or a
        folder where a part file must be is named and refused at once."""
        self.skip_unless_native()
        keys = tempfile.mkdtemp(dir=self.dir)
        qdbtool.run("keygen", "--out-dir", keys, check=True)
        key = os.path.join(keys, "qdb-private.pem")

        def link_to_key(part): os.symlink(key, part)
        def link_to_zero(part): os.symlink("/dev/zero", part)
        def fifo(part): os.mkfifo(part)
        def folder(part): os.mkdir(part)
        cases = [  # daily.qdb made as, --dereference, exit code, message
            (link_to_key, [], 65, f"daily.qdb is a symbolic link to {key}: a bundle takes no link "
                                  "unless --dereference is given"),
            (link_to_key, ["--dereference"], 0, ""),
            (link_to_zero, ["--dereference"], 65, "'daily.qdb' beside {storage}/prod-kx_pro.qdu "
                                                  "is a device, not a file"),
            (fifo, [], 65, "'daily.qdb' beside {storage}/prod-kx_pro.qdu is a FIFO, not a file"),
            (fifo, ["--dereference"], 65, "is a FIFO, not a file"),
            (folder, [], 65, "'daily.qdb' beside {storage}/prod-kx_pro.qdu is a folder, not a file"),
        ]
        for make, dereference, code, message in cases:
            with self.subTest(make.__name__, dereference=dereference):
                storage = self.copy_storage()
                os.remove(os.path.join(storage, "daily.qdb"))
                make(os.path.join(storage, "daily.qdb"))
                proc = self.bundle("-o", self.out, "--force", *dereference, storage, timeout=30)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(message.format(storage=storage), proc.stderr)
        # The description itself.
        storage = self.copy_storage()
        description = os.path.join(storage, "prod-kx_pro.qdu")
        os.rename(description, os.path.join(self.dir, "elsewhere.qdu"))
        os.symlink(os.path.join(self.dir, "elsewhere.qdu"), description)
        proc = self.bundle("-o", self.out, "--force", storage)
        self.assertEqual(proc.returncode, 65, proc.stderr)
        self.assertIn(f"{description} is a symbolic link", proc.stderr)
        os.remove(description)
        os.mkfifo(description)
        proc = self.bundle("-o", self.out, "--force", storage, timeout=30)
        self.assertEqual(proc.returncode, 74, proc.stderr)
        self.assertIn(f"cannot read {description}: is a FIFO", proc.stderr)

    def test_what_the_bundle_leaves_out_is_named(self):
        self.skip_unless_native()
        storage = self.copy_storage()
        for name in (".DS_Store", "Thumbs.db", "notes.txt"):
            write(os.path.join(storage, name), b"x")
        os.mkdir(os.path.join(storage, "old"))
        os.symlink("daily.qdb", os.path.join(storage, "latest"))
        proc = self.bundle("-o", self.out, storage)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr.splitlines(), [
            f"qdbtool bundle: warning: left out, the package does not name it: {name}"
            for name in (".DS_Store", "Thumbs.db", "latest (a symbolic link)", "notes.txt",
                         "old (a folder)")])
        entries = re.findall(r"^entry +(\S+)", proc.stdout, re.M)
        self.assertEqual(entries, [Bundle.updater_name.decode(), "prod-kx_pro.qdu", "daily.qdb",
                                   "setup.bin", "news.txt"])

    def test_a_file_that_changes_while_it_is_read_is_refused(self):
        """Rewritten in place, the same size, while the bundle is made."""
        self.skip_unless_native()
        storage = self.copy_storage()
        part = os.path.join(storage, "daily.qdb")
        data = read(part)
        stop = threading.Event()

        def rewrite():
            while not stop.is_set():
                with open(part, "r+b") as f:
                    f.write(data)
                time.sleep(0.001)

        writer = threading.Thread(target=rewrite)
        writer.start()
        try:
            proc = self.bundle("-o", self.out, storage)
        finally:
            stop.set()
            writer.join()
        self.assertEqual(proc.returncode, 74, proc.stderr)
        self.assertIn(f"{part} changed while it was read", proc.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_qdbtool_on_windows_makes_and_inspects_the_same_bundle(self):
        if native():
            self.skipTest("qdbtool.exe runs under Wine")
        exe = build_file("tools", "qdbtool.exe")
        made = os.path.join(self.dir, "windows.exe")
        proc = TARGET.execute(exe, ["bundle", "--updater", TARGET.path(TARGET.updater), "--stub",
                                    TARGET.path(Bundle.stub), "-o", TARGET.path(made),
                                    TARGET.path(Bundle.storage)], cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        linux = os.path.join(self.dir, "linux.exe")
        qdbtool.run("bundle", "--updater", TARGET.updater, "--stub", Bundle.stub, "-o", linux,
                    Bundle.storage, check=True)
        self.assertEqual(read(made), read(linux), "qdbtool.exe and the Linux qdbtool differ")
        sign(made)
        proc = TARGET.execute(exe, ["inspect", TARGET.path(made)], cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertIn(b"bundle: valid", proc.stdout)
        self.assertEqual(os.listdir(Bundle.tmp), [], "inspect left its folder")


class WhatQdbtoolWrites(unittest.TestCase):
    """inspect and check extract a bundle only once its stub would accept
    it, and never leave the folder they extract into, even interrupted.
    qdbtool is the native one whatever the target: this runs once."""

    setUpClass = Bundle.setUpClass

    def setUp(self):
        if not native():
            self.skipTest("qdbtool takes a bundle alike whatever the target")
        self.dir = tempfile.mkdtemp(prefix="qdbtool-writes-", dir=Bundle.dir)
        self.tmp = os.path.join(self.dir, "temp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.installation = ["--program-folder", self.dir, "--setup-version", "263"]

    def bomb(self, name, signed):
        """A bundle of this build's stub and updater whose database entry
        inflates 200 MiB of zeros out of a few hundred KiB."""
        offset, entries, _ = payload_layout(Bundle.signed)
        stub = Bundle.signed[:offset]
        updater = Bundle.signed[entries[0][1]:entries[0][1] + entries[0][2]]
        description = read(os.path.join(Bundle.storage, "prod-kx_pro.qdu"))
        path = write(os.path.join(self.dir, name), hostile_bundle(stub, [
            ENTRY.pack(len(updater), os.path.getsize(TARGET.updater), 8, len(Bundle.updater_name))
            + Bundle.updater_name + updater,
            entry(b"prod-kx_pro.qdu", description), entry(b"daily.qdb", bytes(200 << 20), 8)]))
        return sign(path) if signed else path

    def start(self, *args):
        return subprocess.Popen([qdbtool.PATH, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def test_a_bundle_its_stub_refuses_writes_nothing(self):
        unsigned = self.bomb("unsigned", signed=False)
        for args, code in ((["inspect", unsigned], 1), (["check", unsigned, *self.installation], 2)):
            with self.subTest(args[0]):
                proc, seen = self.start(*args), set()
                while proc.poll() is None:  # watched while it runs: what it writes it also removes
                    seen.update(os.listdir(self.tmp))
                    time.sleep(0.002)
                self.assertEqual(proc.returncode, code, proc.stderr.read())
                self.assertEqual(seen | set(os.listdir(self.tmp)), set())

    def test_an_interruption_removes_the_folder(self):
        signed = self.bomb("signed", signed=True)
        for args, stop in ((["inspect", signed], signal.SIGINT),
                           (["check", signed, *self.installation], signal.SIGTERM)):
            with self.subTest(args[0]):
                proc = self.start(*args)
                deadline = time.monotonic() + 30
                while not os.listdir(self.tmp) and proc.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.002)
                self.assertIsNone(proc.poll(), "qdbtool ended before its folder was seen")
                self.assertRegex(os.listdir(self.tmp)[0], FOLDER)
                proc.send_signal(stop)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, -stop, err)
                self.assertEqual(os.listdir(self.tmp), [])


class Authenticode(unittest.TestCase):
    """osslsigncode over the DSA-signed bundle, with a throw-away certificate."""

    setUpClass = Bundle.setUpClass

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="authenticode-", dir=Bundle.dir)

    def authenticode(self, source, name):
        """`source` with an Authenticode signature, as `name` in the test's folder."""
        key, cert = os.path.join(self.folder, "test.key"), os.path.join(self.folder, "test.crt")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=qdbupdate test publisher", "-keyout", key, "-out", cert],
                           check=True, capture_output=True)
        signed = os.path.join(self.folder, name)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                        "-n", "QDB update", "-in", source, "-out", signed],
                       check=True, capture_output=True)
        return signed, cert

    def test_signatures_the_programs_would_refuse_are_refused(self):
        """A text signature of a bundle, and a DSA signature after an
        Authenticode one: every user would get 2, so sign refuses (65) and
        inspect names the way out."""
        unsigned = write(os.path.join(self.folder, "unsigned-bundle"), Bundle.signed[:-48])
        updater = write(os.path.join(self.folder, "unsigned-updater"), read(TARGET.updater)[:-48])
        key = build_file("keys", "development-private.pem")
        way_out = "remove the Authenticode signature"
        cases = [("text-md5 bundle", None, ["--kind", "text-md5"], "takes only a binary signature"),
                 ("text-dsa bundle", None, ["--kind", "text-dsa", "--key", key],
                  "takes only a binary signature")]
        if not native():
            cases += [("Authenticode, then DSA: updater", updater, ["--kind", "binary", "--key", key], way_out),
                      ("Authenticode, then DSA: bundle", unsigned, ["--kind", "binary", "--key", key], way_out)]
        for name, authenticode_first, sign_args, reason in cases:
            with self.subTest(name):
                path = shutil.copy(unsigned, os.path.join(self.folder, "case"))
                if authenticode_first:
                    os.remove(path)
                    path, _ = self.authenticode(authenticode_first, "case")
                before = read(path)
                proc = qdbtool.run("sign", *sign_args, path)
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertIn(reason, proc.stderr)
                self.assertEqual(read(path), before, "sign changed a file it refused")
                if authenticode_first:
                    proc = qdbtool.run("inspect", path)
                    self.assertEqual(proc.returncode, 65, proc.stdout)
                    self.assertRegex(proc.stdout, r"certificate table at offset \d+, \d+ bytes")
                    self.assertIn(way_out, proc.stdout)
                os.remove(path)

    def test_an_authenticode_signed_bundle_installs(self):
        if native():
            self.skipTest("Authenticode signs Windows programs")
        signed, cert = self.authenticode(Bundle.bundle, "qdb-update-0313-00.exe")
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        qdbtool.run("inspect", signed, check=True)
        inst = Installation(TARGET)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        result = TARGET.run(inst, ["/silent"], "en_US.UTF-8", signed)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(len(inst.relay_log()), 2, inst.relay_log())
        self.assertEqual(os.listdir(Bundle.tmp), [])


def load(loader, target, tables):
    global TARGET, ENGLISH, CZECH
    TARGET = target
    ENGLISH, CZECH = tables
    return unittest.TestSuite([loader.loadTestsFromTestCase(Bundle),
                               loader.loadTestsFromTestCase(BundleCommand),
                               loader.loadTestsFromTestCase(WhatQdbtoolWrites),
                               loader.loadTestsFromTestCase(Authenticode)])
