"""End-to-end tests: the real, signed updater on throw-away installations.

    update_run_test.py native BUILD_DIR QDBTOOL
    update_run_test.py wine64 WIN64_BUILD_DIR QDBTOOL
    update_run_test.py wine32 WIN32_BUILD_DIR QDBTOOL WIN64_BUILD_DIR

The suite also runs bundle_test's and bundle_stub_test's cases, and under
Wine windows_tool_test's and hardening_test's. wine32 runs under the i386
emulator (tests/wine/with_i386_emulation.sh).
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

import bundle_stub_test
import bundle_test
import hardening_test
import qdbtool
import windows_tool_test
from installation import PRODUCT_KEY, Installation, NativeTarget, WineTarget

TARGET = None
WIN64_BUILD = None  # beside the x86 build: its x64 updater in the same prefix

ENGLISH = {
    "error": "Error",
    "message": "Message",
    256: "Database updated from {old} to {new}.\n",
    257: "QDB database is already up to date.",
    258: "Extracting from the file archive failed. It's probably broken, download again, please.",
    260: "zevra 4 is probably not yet installed or the installation is broken.\n"
         "Download full install package and reinstall, please.",
    262: "Can't install QDB update. Please, report following errorcodes:\n"
         "Ver:{osver}\nSI: {si}\nST: {st}\nLE: {le}.",
    263: "Installer program is currently used by another process. Try again later, please.",
    264: "This QDB database is older then currently installed. You don't need to update QDB.",
    265: "This program updates QDB database only for program version 4.1. "
         "Please run QDB update for older version or upgrade.",
}
CZECH = {
    "error": "Chyba",
    "message": "Zpráva",
    256: "Databáze QDB byla aktualizována z verze {old} na verzi {new}.\n",
    257: "Databáze QDB je již aktuální.",
    258: "Souborový archív je pravděpodobně poškozen. Stáhněte jej znovu, prosím.",
    260: "zevra 4 pravděpodobně není nainstalován, nebo je instalace poškozena.\n"
         "Stáhněte, prosím, plný instalační soubor a přeinstalujte.",
    262: "Nelze nainstalovat novou verzi.\nProsím, dejte nám na vědomí tyto chybové hodnoty:\n"
         "Ver:{osver}\nSI: {si}\nST: {st}\nLE: {le}.",
    263: "Instalační program je právě využíván jinou částí zevrau. Zkuste to za chvíli znovu, prosím.",
    264: "Tato verze databáze je starší než aktuálně nainstalovaná. Aktualizace není potřeba.",
    265: "Tento program slouží k aktualizaci databáze pouze u programu verze 4.1. "
         "Použijte prosím program pro aktualizaci starší verze.",
}
GOOD_PACKAGE = ("qdb:daily:031300", "setup:setup:263", "news:news:1")
CONTINUE = "UpdatePackages 0 0x20000000"
INSTALLED = "UpdateFilesEx 0 0"
CHECK_LANGUAGES = {"en_US.UTF-8": "en", "cs_CZ.UTF-8": "cs"}


def dry_run(inst, storage, language, *options):
    """`qdbtool check` for the native updater on the installation; with
    --json its object, else its text."""
    proc = qdbtool.run("check", storage, "--registry", inst.reg_file(), "--lang", language,
                       "--updater", "linux", *options)
    out = proc.stdout
    if "--json" not in options:
        return out, proc.stderr
    report = json.loads(out)
    assert report["exit_code"] == proc.returncode, out
    return report


class CheckedInstallation(Installation):
    """Runs `qdbtool check` beside every native run whose installer succeeds
    (as check's recorded one does) and requires the same result and box."""

    def __init__(self, test, relay):
        super().__init__(TARGET, relay)
        self.test, self.relay, self.answers = test, relay, None

    def relay_answers(self, lines):
        super().relay_answers(lines)
        self.answers = tuple(lines)

    def run(self, *args, language="en_US.UTF-8", program=None):
        result = super().run(*args, language=language, program=program)
        comparable = (isinstance(TARGET, NativeTarget) and program is None and self.relay == "pkgrelay"
                      and self.answers == (CONTINUE, INSTALLED) and language in CHECK_LANGUAGES
                      and len(args) == 2 and args[0] == "/sfxstorage")
        if comparable:
            checked = dry_run(self, args[1], CHECK_LANGUAGES[language], "--json")
            box = {"error": 0x10, "information": 0x40}[checked["box"]]
            self.test.assertEqual((checked["exit_code"], checked["caption"], checked["message"], box),
                                  (result.code, result.caption, result.text, result.style), checked)
        return result


class UpdateRun(unittest.TestCase):
    def install(self, package=GOOD_PACKAGE, relay="pkgrelay", answers=(CONTINUE, INSTALLED)):
        inst = CheckedInstallation(self, relay)
        if package is not None:
            inst.package(*package)
        inst.relay_answers(answers)
        return inst

    def storage_args(self, inst):
        return ["/sfxstorage", TARGET.path(inst.storage)]

    def assertShown(self, result, code, body, table=ENGLISH, **values):
        self.assertEqual(result.code, code, result)
        self.assertEqual(result.caption, table["message" if code < 2 else "error"], result)
        self.assertEqual(result.style, 0x40 if code < 2 else 0x10, result)
        self.assertEqual(result.text, table[body].format(**values), result)

    def test_completed_and_already_current(self):
        for answers, body in [((CONTINUE, INSTALLED), 256),
                              (("UpdatePackages 0 0x1",), 257),
                              (("UpdatePackages 0 -",), 257)]:
            for language, table in [("en_US.UTF-8", ENGLISH), ("cs_CZ.UTF-8", CZECH)]:
                with self.subTest(answers=answers, language=language):
                    inst = self.install(answers=answers)
                    result = inst.run(*self.storage_args(inst), language=language)
                    self.assertShown(result, 0, body, table, old="0312-01", new="0313-00")

    def test_every_result_in_both_languages(self):
        def no_key(inst): inst.registry.update(Zevra4ProgramFolder=None, SetupVersion=None)
        def no_package(inst): os.remove(os.path.join(inst.storage, "prod-kx_pro.qdu"))
        def no_library(inst): os.remove(os.path.join(inst.setup, "pkgrelay.dll"))
        def busy(inst): inst.relay_answers(["UpdatePackages 5 0x2000000A"])
        def current(inst): inst.relay_answers(["UpdatePackages 0 0x1"])
        def installed(inst): inst.setup_ini("daily-31300")
        def old_program(inst): inst.registry["SetupVersion"] = "dword:00000102"
        scenarios = [(None, 0, 256), (current, 0, 257), (no_package, 2, 258), (no_key, 4, 260),
                     (no_library, 6, 262), (busy, 7, 263), (installed, 8, 264),
                     (old_program, 9, 265)]
        for change, code, body in scenarios:
            for language, table in [("en_US.UTF-8", ENGLISH), ("cs_CZ.UTF-8", CZECH)]:
                with self.subTest(code=code, body=body, language=language):
                    inst = self.install()
                    if change:
                        change(inst)
                    values = dict(old="0312-01", new="0313-00", osver="4.1.263",
                                  si="0x00000002", st="0xFFFFFFFF", le="0x00000000")
                    self.assertShown(inst.run(*self.storage_args(inst), language=language),
                                     code, body, table, **values)

    def test_relay_receives_exact_commands(self):
        inst = self.install()
        self.assertEqual(inst.run(*self.storage_args(inst)).code, 0)
        folder = TARGET.path(inst.storage)
        self.assertEqual(inst.relay_log(), [
            f"UpdatePackages 0 [/sfx /sfxstorage {folder}] 1 2 status",
            "UpdateFilesEx 0 [/sfx] 1 2 status"])

    def test_check_reports_the_hand_off_and_missing_part_files(self):
        if not isinstance(TARGET, NativeTarget):
            self.skipTest("qdbtool check runs natively")
        inst = self.install()
        open(os.path.join(inst.storage, "daily"), "w").close()
        out, err = dry_run(inst, inst.storage, "en")
        library = inst.program + "\\setup\\pkgrelay.dll"
        self.assertIn(f"hand-off: {library}\n"
                      f'  pkgrelayUpdatePackages "/sfx /sfxstorage {inst.storage}"\n'
                      '  pkgrelayUpdateFilesEx "/sfx"\n', out)
        self.assertIn("own-file check is skipped", out)
        self.assertIn("setup version: installed 263, packaged 263\n"
                      "qdb version: installed 0312-01, packaged 0313-00\n", out)
        # Warnings go to stderr, the report alone to stdout.
        self.assertEqual(err.splitlines(), [
            'qdbtool check: warning: the package names "setup", which the storage folder lacks',
            'qdbtool check: warning: the package names "news", which the storage folder lacks'])
        self.assertNotIn("warning", out)
        report = dry_run(inst, inst.storage, "en", "--json")
        self.assertEqual(report["hand_off"], {
            "library": library, "library_found": True, "library_problem": None,
            "calls": [{"entry_point": "pkgrelayUpdatePackages", "command": f"/sfx /sfxstorage {inst.storage}"},
                      {"entry_point": "pkgrelayUpdateFilesEx", "command": "/sfx"}]})
        self.assertEqual(report["missing_parts"], ["setup", "news"])
        self.assertEqual(inst.relay_log(), [])

    def test_check_refuses_what_it_cannot_run(self):
        if not isinstance(TARGET, NativeTarget):
            self.skipTest("qdbtool check runs natively")
        inst = self.install()
        store, reg = inst.storage, inst.reg_file()
        cases = [(("--registry", reg), 64),
                 ((store, "--registry", reg, "--program-folder", inst.program, "--setup-version", "263"), 64),
                 ((store, "--program-folder", inst.program), 64),
                 ((store, "--registry", reg, "--lang", "de"), 64),
                 ((store, "--program-folder", inst.program, "--setup-version", "0x1O7"), 65),
                 ((store, "--registry", store), 74),
                 ((store, "--registry", os.path.join(inst.root, "missing.reg")), 74)]
        for args, code in cases:
            with self.subTest(args=args):
                proc = qdbtool.run("check", *args)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertEqual(proc.stdout, "", "nothing on stdout but the report")
                if code == 74:
                    self.assertIn(args[2], proc.stderr)

    def test_check_reads_registry_exports(self):
        # The registry editor's default export is UTF-16LE with a BOM; a 32-bit
        # product's key on 64-bit Windows is exported under WOW6432Node.
        if not isinstance(TARGET, NativeTarget):
            self.skipTest("qdbtool check runs natively")
        inst = self.install()
        values = [f'"{name}"={value}' for name, value in inst.registry.items()]
        wow = PRODUCT_KEY.replace("Software", "SOFTWARE\\WOW6432Node", 1)
        cases = [  # header, key, encoding, exit code, what stderr says
            ("Windows Registry Editor Version 5.00", PRODUCT_KEY, "utf-16", 0, ""),
            ("REGEDIT4", PRODUCT_KEY, "ascii", 0, ""),
            ("Windows Registry Editor Version 5.00", wow, "utf-16", 0, "32-bit registry view"),
            ("Windows Registry Editor Version 5.00", r"HKEY_LOCAL_MACHINE\SOFTWARE\Other", "utf-16", 4,
             'reg export "HKLM\\Software\\Mirolt Software\\Zevra\\4.0"'),
        ]
        for header, key, encoding, code, note in cases:
            with self.subTest(header=header, key=key, encoding=encoding):
                text = "\r\n".join([header, "", f"[{key}]", *values, ""])
                path = os.path.join(inst.root, "export.reg")
                with open(path, "wb") as f:
                    f.write(text.encode("utf-16") if encoding == "utf-16" else text.encode(encoding))
                proc = qdbtool.run("check", inst.storage, "--registry", path, "--lang", "en",
                                   "--updater", "linux")
                self.assertEqual(proc.returncode, code, proc.stdout + proc.stderr)
                self.assertIn(note, proc.stderr)
                if code == 0:
                    self.assertIn(f"program folder: {inst.program}\n", proc.stdout)
                if key == PRODUCT_KEY:
                    # The Linux updater reads the same file as its registry.
                    env = dict(os.environ, QDBUPDATE_REGISTRY=path)
                    run = subprocess.run([TARGET.updater, "/silent", "/sfxstorage", inst.storage],
                                         env=env, capture_output=True)
                    self.assertEqual(run.returncode, 0, run)
                    inst.setup_ini("daily-31201")

    def test_check_reads_the_registry_view_its_updater_reads(self):
        # The x86 updater reads the 32-bit view (WOW6432Node in a whole export,
        # or an export of that view), the x64 one the 64-bit view, the Linux
        # one the file as given. Each key names a program folder of its own.
        if not isinstance(TARGET, NativeTarget):
            self.skipTest("qdbtool check runs natively")
        inst = self.install()
        wow = PRODUCT_KEY.replace("Software", "SOFTWARE\\WOW6432Node", 1)
        folders = {"plain": os.path.join(inst.root, "plain"), "wow": os.path.join(inst.root, "wow")}
        keys = {"plain": PRODUCT_KEY, "wow": wow}
        cases = [  # keys in the file, --updater, --registry-view, folder read, what stderr says
            (("plain",), "x86", None, "plain", ""),
            (("plain", "wow"), "x86", None, "wow", "32-bit registry view"),
            (("plain", "wow"), "x86", "64", "wow", "32-bit registry view"),
            (("plain",), "x86", "64", None, "lies in the 64-bit registry view (as --registry-view says), "
                                            "which the x86 updater does not read"),
            (("plain",), "x64", None, "plain", "give --registry-view 32"),
            (("plain", "wow"), "x64", "64", "plain", ""),
            (("plain",), "x64", "32", None, "lies in the 32-bit registry view (as --registry-view says), "
                                            "which the x64 updater does not read"),
            (("wow",), "x64", None, None, "lies in the 32-bit registry view (Software\\WOW6432Node"),
            (("wow",), "linux", None, "wow", "32-bit registry view"),
            (("wow",), "linux", "64", None, "which the Linux updater does not read"),
        ]
        for present, updater, view, read, note in cases:
            with self.subTest(keys=present, updater=updater, view=view):
                lines = ["REGEDIT4", ""]
                for name in present:
                    lines += [f"[{keys[name]}]", f'"Zevra4ProgramFolder"="{folders[name]}"',
                              '"SetupVersion"=dword:00000107', ""]
                path = os.path.join(inst.root, "export.reg")
                with open(path, "w") as f:
                    f.write("\r\n".join(lines))
                view_args = ["--registry-view", view] if view else []
                proc = qdbtool.run("check", inst.storage, "--registry", path, *view_args,
                                   "--updater", updater, "--lang", "en", "--json")
                report = json.loads(proc.stdout)
                self.assertEqual(report["program_folder"], folders[read] if read else "", proc.stderr)
                if read is None:
                    self.assertEqual(proc.returncode, 4)
                notes = [line for line in proc.stderr.splitlines() if "warning: the package names" not in line]
                self.assertEqual(len(notes), 1 if note else 0, proc.stderr)
                self.assertIn(note, proc.stderr)

    def test_no_qdb_entry_shows_question_mark(self):
        inst = self.install()
        inst.setup_ini(None)
        self.assertShown(inst.run(*self.storage_args(inst)), 0, 256, old="?", new="0313-00")

    def test_silent_shows_nothing_and_keeps_exit_code(self):
        for answers, code in [((CONTINUE, INSTALLED), 0), (("UpdatePackages 5 0x2000000A",), 7)]:
            with self.subTest(code=code):
                inst = self.install(answers=answers)
                result = inst.run("/silent", *self.storage_args(inst))
                self.assertEqual((result.code, result.shown), (code, False), result)

    def test_language_option(self):
        inst = self.install(answers=("UpdatePackages 5 0x2000000A",))
        # A Polish user gets English by default, on a code page with Czech letters.
        self.assertShown(inst.run(*self.storage_args(inst), language="pl_PL.UTF-8"),
                         7, 263, ENGLISH)
        self.assertShown(inst.run("/lang", "cze", *self.storage_args(inst),
                                  language="pl_PL.UTF-8"), 7, 263, CZECH)
        self.assertShown(inst.run("-LANG", "409", *self.storage_args(inst), language="cs_CZ.UTF-8"),
                         7, 263, ENGLISH)

    def test_package_problems_give_archive_damaged(self):
        cases = [("missing", None), ("not a package", b"KRVsetupFPkgFilX" + bytes(8)),
                 ("truncated", b"KRVsetupFPkg")]
        for name, raw in cases:
            with self.subTest(name):
                inst = self.install(package=None)
                if raw is not None:
                    inst.package(raw=raw)
                self.assertShown(inst.run(*self.storage_args(inst)), 2, 258)
        with self.subTest("no storage folder: package looked for in the current folder"):
            inst = self.install(package=None)
            self.assertShown(inst.run(), 2, 258)

    def test_registry_cases(self):
        cases = [
            ("no key", {"Zevra4ProgramFolder": None, "SetupVersion": None}, 4, 260),
            ("empty folder", {"Zevra4ProgramFolder": '""'}, 4, 260),
            ("no setup version", {"SetupVersion": None}, 4, 260),
            ("setup version -1", {"SetupVersion": "dword:ffffffff"}, 4, 260),
            ("setup version of 8 bytes", {"SetupVersion": "hex:03,01,00,00,00,00,00,00"}, 4, 260),
            ("setup version 258", {"SetupVersion": "dword:00000102"}, 9, 265),
            ("setup version 0x80000000", {"SetupVersion": "dword:80000000"}, 9, 265),
            ("setup version 259", {"SetupVersion": "dword:00000103"}, 0, 256),
            ("4 bytes of raw data", {"SetupVersion": "hex:07,01,00,00"}, 0, 256),
        ]
        for name, values, code, body in cases:
            with self.subTest(name):
                inst = self.install()
                inst.registry.update(values)
                self.assertShown(inst.run(*self.storage_args(inst)), code, body,
                                 old="0312-01", new="0313-00")

    def test_version_gates(self):
        cases = [
            ("setup part equal to SetupVersion", ("qdb:d:031300", "setup:s:263"), "d-31201", 0),
            ("setup part one below", ("qdb:d:031300", "setup:s:262"), "d-31201", 8),
            ("no setup part", ("qdb:d:031300",), "d-31201", 8),
            ("qdb equal to installed", ("qdb:d:031201", "setup:s:263"), "d-31201", 8),
            ("qdb one above installed", ("qdb:d:031202", "setup:s:263"), "d-31201", 0),
            ("no qdb part", ("setup:s:263",), "d-31201", 8),
        ]
        for name, package, installed, code in cases:
            with self.subTest(name):
                inst = self.install(package=package)
                inst.setup_ini(installed)
                result = inst.run(*self.storage_args(inst))
                self.assertEqual(result.code, code, result)
                if code == 8:
                    self.assertShown(result, 8, 264)
                    self.assertEqual(inst.relay_log(), [])

    def test_setup_interface_failures(self):
        cases = [
            ("no library", None, (), 6, dict(si="0x00000002", st="0xFFFFFFFF", le="0x00000000"), 0),
            ("missing entry point", "pkgrelay-packages-only", (CONTINUE,), 6,
             dict(si="0x00000002", st="0xFFFFFFFF", le="0x0000007F"), 0),
            ("busy on the first call", "pkgrelay", ("UpdatePackages 5 0x2000000A",), 7, None, 1),
            ("busy on the second call", "pkgrelay", (CONTINUE, "UpdateFilesEx 5 0x2000000A"), 6,
             dict(si="0x00000005", st="0x2000000A", le="0x00000000"), 2),
            ("second call fails", "pkgrelay", (CONTINUE, "UpdateFilesEx 0x1234 -"), 6,
             dict(si="0x00001234", st="0x20000000", le="0x00000000"), 2),
            ("other answer", "pkgrelay", ("UpdatePackages 5 0x20000000",), 0, None, 1),
        ]
        for name, relay, answers, code, values, calls in cases:
            with self.subTest(name):
                inst = self.install(relay=relay, answers=answers)
                result = inst.run(*self.storage_args(inst))
                body = {0: 257, 6: 262, 7: 263}[code]
                self.assertShown(result, code, body, osver="4.1.263", **(values or {}))
                self.assertEqual(len(inst.relay_log()), calls, inst.relay_log())

    def test_check_judges_the_library_as_the_updater_loads_it(self):
        # qdbtool check never loads pkgrelay.dll; it reads the file, and a
        # library the updater could not use gives the updater's own 6.
        build = {"native": "linux", "wine64": "x64", "wine32": "x86"}[TARGET.name]
        cases = [("empty", b"", "empty"),
                 ("not a library", b"MZ, and nothing a loader could use\n", "not a library"),
                 ("lacking an entry point", TARGET.relay("pkgrelay-packages-only"),
                  "exports no pkgrelayUpdateFilesEx")]
        if WIN64_BUILD is not None:
            cases.append(("a 64-bit relay beside the x86 updater",
                          os.path.join(WIN64_BUILD, "tests", "relay", "pkgrelay", "pkgrelay.dll"),
                          "a PE32+ x64 file, not a library for the x86 updater"))
        for name, library, problem in cases:
            with self.subTest(name):
                inst = self.install(relay=None)
                relay = os.path.join(inst.setup, "pkgrelay.dll")
                if isinstance(library, bytes):
                    with open(relay, "wb") as f:
                        f.write(library)
                else:
                    shutil.copy(library, relay)
                result = inst.run(*self.storage_args(inst))
                proc = qdbtool.run("check", inst.storage, "--program-folder", inst.program,
                                   "--setup-version", "263", "--lang", "en", "--updater", build, "--json")
                report = json.loads(proc.stdout)
                self.assertEqual((result.code, proc.returncode), (6, 6), result)
                self.assertEqual((report["caption"], report["message"]), (result.caption, result.text))
                self.assertIn(problem, report["hand_off"]["library_problem"])
                self.assertEqual(report["hand_off"]["calls"], [])
                self.assertEqual(inst.relay_log(), [])
        # The library's headers and export table are outside input: cut
        # anywhere, the relay is read, never read past. Cut in its headers it
        # is refused; cut later, only where the loader would still take it.
        with open(TARGET.relay("pkgrelay"), "rb") as f:
            whole = f.read()
        inst = self.install(relay=None)
        for cut in [*range(0, 1024, 61), *range(1024, len(whole), len(whole) // 23)]:
            with open(os.path.join(inst.setup, "pkgrelay.dll"), "wb") as f:
                f.write(whole[:cut])
            proc = qdbtool.run("check", inst.storage, "--program-folder", inst.program,
                               "--setup-version", "263", "--updater", build, text=False)
            self.assertIn(proc.returncode, (0, 6) if cut >= 1024 else (6,), (cut, proc.stdout))
            # Only the warnings about part files the storage folder lacks.
            errors = [line for line in proc.stderr.splitlines() if b": warning: " not in line]
            self.assertEqual(errors, [], cut)
            if proc.returncode == 0:
                self.assertTrue(self.beyond_sections(whole, cut), cut)

    @staticmethod
    def beyond_sections(library, cut):
        """Whether every PE section's raw data lies before `cut` (an ELF
        library has no such rule here)."""
        if library[:2] != b"MZ":
            return True
        (pe,) = struct.unpack_from("<I", library, 0x3C)
        count, optional = struct.unpack_from("<H", library, pe + 6)[0], struct.unpack_from("<H", library, pe + 20)[0]
        table = pe + 24 + optional
        return all(sum(struct.unpack_from("<II", library, table + 40 * i + 16)) <= cut for i in range(count))

    def test_key_in_the_32_bit_view_only(self):
        # As a 32-bit product's installer leaves it on 64-bit Windows: the x86
        # updater reads that view by itself; the x64 one sees no product.
        if WIN64_BUILD is None:
            self.skipTest("needs the x86 build and the x64 one in one WoW64 prefix")
        inst = self.install()
        x64 = os.path.join(WIN64_BUILD, "updater", "qdbupdate.exe")
        self.assertShown(inst.run(*self.storage_args(inst), program=x64), 4, 260)
        self.assertShown(inst.run(*self.storage_args(inst)), 0, 256, old="0312-01", new="0313-00")
        self.assertEqual(len(inst.relay_log()), 2, inst.relay_log())

    def test_damaged_own_file(self):
        inst = self.install()
        damaged = os.path.join(inst.root, os.path.basename(TARGET.updater))
        shutil.copy(TARGET.updater, damaged)
        with open(damaged, "r+b") as f:
            f.seek(os.path.getsize(damaged) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x01]))
        result = inst.run("/silent", "/lang", "eng", *self.storage_args(inst),
                          language="cs_CZ.UTF-8", program=damaged)
        self.assertShown(result, 2, 258, CZECH)
        self.assertEqual(inst.relay_log(), [])


if __name__ == "__main__":
    kind, build = sys.argv[1], os.path.abspath(sys.argv[2])
    qdbtool.use(sys.argv[3])
    TARGET = NativeTarget(build) if kind == "native" else WineTarget(kind, build)
    if len(sys.argv) > 4:
        WIN64_BUILD = os.path.abspath(sys.argv[4])
    loader = unittest.TestLoader()
    suite = loader.loadTestsFromModule(sys.modules[__name__])
    suite.addTest(bundle_test.load(loader, TARGET, (ENGLISH, CZECH)))
    if isinstance(TARGET, WineTarget):
        # qdbtool.exe and the programs' identity share this suite's prefix.
        suite.addTest(windows_tool_test.load(loader, TARGET))
        suite.addTest(hardening_test.load(loader, TARGET))
    suite.addTest(bundle_stub_test.load(loader, TARGET))
    try:
        passed = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    finally:
        TARGET.close()
        shutil.rmtree(TARGET.scratch, ignore_errors=True)
    sys.exit(0 if passed else 1)
