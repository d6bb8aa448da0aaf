"""The Windows updater, and the bundle's stub, as programs users download:
neither loads a DLL planted beside it, and the updater keeps its own check
when a publisher adds an Authenticode signature after the DSA trailer.

Run by update_run_test.py in its Wine prefix (see there).
"""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import qdbtool
from installation import PRODUCT_KEY, WINE, Installation

TARGET = None  # a WineTarget
# A DLL that user32 loads by name when a message box is shown.
PLANTED = "uxtheme"
CONTINUE_AND_INSTALL = ("UpdatePackages 0 0x20000000", "UpdateFilesEx 0 0")
PACKAGE = ("qdb:daily:031300", "setup:setup:263")


def tests_file(*parts):
    return os.path.join(TARGET.build, "tests", *parts)


class PlantedLibrary(unittest.TestCase):
    def run_preferring_planted(self, program, cwd):
        # As Windows does for a DLL that is not a KnownDLL: the copy found
        # on the search path first.
        env = dict(TARGET.env, WINEDLLOVERRIDES=f"mscoree,mshtml=;{PLANTED}=n,b")
        return subprocess.run([WINE, program], env=env, cwd=cwd, capture_output=True,
                              timeout=120).returncode

    def test_a_dll_beside_the_updater_or_the_stub_is_not_loaded(self):
        folder = tempfile.mkdtemp(prefix="downloads-", dir=TARGET.scratch)
        planted = os.path.join(folder, PLANTED + ".dll")
        shutil.copy(tests_file("wine", "planted_library.dll"), planted)
        marker = planted + ".loaded"
        control = shutil.copy(tests_file("wine", "unnarrowed_program.exe"), folder)
        updater = shutil.copy(TARGET.updater, folder)
        # The stub alone is no bundle: it shows its message 258.
        stub = shutil.copy(os.path.join(TARGET.build, "bundle", "qdbsfx.exe"), folder)

        self.run_preferring_planted(control, folder)
        self.assertTrue(os.path.exists(marker), "the control program did not load the planted "
                        "DLL: the test would prove nothing")
        os.remove(marker)
        # No product, whatever the cases before left: the updater shows its message.
        TARGET.import_reg(TARGET.write("no-product.reg", ["REGEDIT4", "", f"[-{PRODUCT_KEY}]"]))
        self.assertEqual(self.run_preferring_planted(updater, folder), 4)
        self.assertFalse(os.path.exists(marker), "the updater loaded the planted DLL")
        self.assertEqual(self.run_preferring_planted(stub, folder), 2)
        self.assertFalse(os.path.exists(marker), "the stub loaded the planted DLL")

    def test_a_relay_finds_its_dependency_in_its_own_folder(self):
        inst = Installation(TARGET, "pkgrelay-with-dependency")
        shutil.copy(tests_file("relay", "pkgrelay-with-dependency", "pkgrelay-helper.dll"),
                    inst.setup)
        inst.package(*PACKAGE)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        result = inst.run("/sfxstorage", TARGET.path(inst.storage))
        self.assertEqual(result.code, 0, result)
        self.assertEqual(len(inst.relay_log()), 2, inst.relay_log())


class Authenticode(unittest.TestCase):
    """osslsigncode signs the DSA-signed updater with a throw-away certificate."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="authenticode-", dir=TARGET.scratch)
        cls.key, cls.cert = cls.file("test.key"), cls.file("test.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=qdbupdate test publisher", "-keyout", cls.key,
                        "-out", cls.cert], check=True, capture_output=True)
        cls.signed = cls.file("qdbupdate.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", cls.cert, "-key", cls.key, "-h", "sha256",
                        "-n", "QDB update", "-in", TARGET.updater, "-out", cls.signed],
                       check=True, capture_output=True)

    @classmethod
    def file(cls, name):
        return os.path.join(cls.dir, name)

    def layout(self):
        """The signed file, the DSA-signed length and the table's offset."""
        with open(self.signed, "rb") as f:
            data = bytearray(f.read())
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        wide = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
        entry = pe + 24 + (144 if wide else 128)
        (table,) = struct.unpack_from("<I", data, entry)
        return data, table - 48, table, entry

    def run_copy(self, data, inst):
        program = os.path.join(inst.root, "qdbupdate.exe")
        with open(program, "wb") as f:
            f.write(data)
        return inst.run("/silent", "/sfxstorage", TARGET.path(inst.storage), program=program)

    def test_osslsigncode_accepts_the_signed_updater(self):
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", self.signed],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        data, signed_length, table, _ = self.layout()
        self.assertEqual(os.path.getsize(TARGET.updater), table, "padding before the table")
        with open(TARGET.updater, "rb") as f:
            self.assertEqual(bytes(data[signed_length:table]), f.read()[signed_length:])

    def test_the_signed_updater_accepts_itself_and_refuses_any_change(self):
        inst = Installation(TARGET)
        inst.package(*PACKAGE)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        data, signed_length, table, entry = self.layout()
        self.assertEqual(self.run_copy(data, inst).code, 0)
        self.assertEqual(len(inst.relay_log()), 2, inst.relay_log())

        def flipped(at):
            changed = bytearray(data)
            changed[at] ^= 0x01
            return changed

        gap = bytearray(data[:table]) + b"\0" * 8 + data[table:]
        struct.pack_into("<I", gap, entry, table + 8)
        grown = bytearray(data) + bytes(range(256)) * 4
        struct.pack_into("<I", grown, entry + 4, len(grown) - table)
        for what, changed in [("signed content", flipped(signed_length // 2)),
                              ("trailer", flipped(signed_length + 3)),
                              ("bytes between trailer and table", gap),
                              ("the table grown over appended bytes", grown)]:
            with self.subTest(what):
                result = self.run_copy(changed, inst)
                self.assertEqual(result.code, 2, result)
        self.assertEqual(len(inst.relay_log()), 2, "a refused copy called the relay")

    def test_bytes_appended_and_named_as_a_table_are_refused(self):
        # The DSA-signed updater, without Authenticode: 1 MiB appended and
        # named in the header as its certificate table holds no certificate.
        with open(TARGET.updater, "rb") as f:
            data = bytearray(f.read())
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        wide = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
        entry = pe + 24 + (144 if wide else 128)
        self.assertEqual(len(data) % 8, 0)
        struct.pack_into("<II", data, entry, len(data), 1 << 20)
        data += os.urandom(1 << 20)
        inst = Installation(TARGET)
        inst.package(*PACKAGE)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        result = self.run_copy(data, inst)
        self.assertEqual(result.code, 2, result)
        self.assertEqual(inst.relay_log(), [])
        shown = qdbtool.run("inspect", os.path.join(inst.root, "qdbupdate.exe"))
        self.assertIn("self-check: refused: no signature trailer", shown.stdout)

    def test_qdbtool_verifies_and_refuses_to_sign_again(self):
        public = os.path.join(TARGET.build, "keys", "development-public.pem")
        private = os.path.join(TARGET.build, "keys", "development-private.pem")
        verify = qdbtool.run("verify", "--mode", "dsa", "--key", public, self.signed)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        again = shutil.copy(self.signed, self.file("again.exe"))
        sign = qdbtool.run("sign", "--kind", "binary", "--key", private, again)
        self.assertEqual(sign.returncode, 65, sign.stderr)
        self.assertIn("Authenticode", sign.stderr)


def load(loader, target):
    global TARGET
    TARGET = target
    return unittest.TestSuite([loader.loadTestsFromTestCase(PlantedLibrary),
                               loader.loadTestsFromTestCase(Authenticode)])
