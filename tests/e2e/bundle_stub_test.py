"""The bundle's stub on a real system: a bundle made here, by a writer of the
payload format of its own, and signed by qdbtool, installs and then refuses
as the updater does, and leaves nothing in the temporary folder; under Wine,
also from a folder whose path the ANSI code page cannot hold, with such a
temporary folder.

Run by update_run_test.py, natively and in its Wine prefix (see there).
"""
import contextlib
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import qdbtool
from installation import WINE, Installation

TARGET = None  # a WineTarget
CONTINUE_AND_INSTALL = ("UpdatePackages 0 0x20000000", "UpdateFilesEx 0 0")
PACKAGE = ("qdb:daily:031300", "setup:setup:263")
# Cyrillic: not in code page 1250, the ANSI code page of a Czech user.
FOREIGN_TEMP = "Временные файлы"
FOREIGN_DOWNLOADS = "Загрузки"


def payload(stub_size, files):
    """Entries (deflated), zero padding to a multiple of 8, and the footer."""
    out = bytearray()
    for name, data in files:
        packed = zlib.compress(data, 9)
        out += struct.pack("<QQBB", len(packed), len(data), 8, len(name)) + name.encode() + packed
    out += b"\0" * (-(stub_size + len(out) + 32) % 8)
    return bytes(out + b"QDBSFX01" + struct.pack("<QQII", stub_size, len(out), len(files), 0))


def make_bundle(path, storage):
    """The stub, the updater and the storage folder's files, signed."""
    updater = os.path.basename(TARGET.updater)
    stub = os.path.join(TARGET.build, "bundle", updater.replace("qdbupdate", "qdbsfx"))
    with open(stub, "rb") as f:
        data = f.read()
    files = [(updater, open(TARGET.updater, "rb").read())]
    files += [(name, open(os.path.join(storage, name), "rb").read())
              for name in sorted(os.listdir(storage))]
    with open(path, "wb") as f:
        f.write(data + payload(len(data), files))
    os.chmod(path, 0o755)
    key = os.path.join(TARGET.build, "keys", "development-private.pem")
    qdbtool.run("sign", "--kind", "binary", "--key", key, path, check=True)
    return path


@contextlib.contextmanager
def user_environment(**values):
    """Values of HKCU\\Environment, from which Wine builds a new process's
    environment, set for a while; `reg` takes them as Unicode."""
    env = dict(TARGET.env, LC_ALL="C.UTF-8")

    def reg(*args):
        return subprocess.run([WINE, "reg", *args], env=env, capture_output=True, check=True,
                              text=True).stdout

    key = r"HKCU\Environment"
    saved = {}
    for name in values:
        # "    TEMP    REG_SZ    C:\users\...": the type and the text after it.
        listing = reg("query", key, "/v", name).splitlines()
        _, kind, text = next(line for line in listing if name in line).split(None, 2)
        saved[name] = (kind, text)
    for name, text in values.items():
        reg("add", key, "/v", name, "/t", saved[name][0], "/d", text, "/f")
    try:
        yield
    finally:
        for name, (kind, text) in saved.items():
            reg("add", key, "/v", name, "/t", kind, "/d", text, "/f")


class NativeBundle(unittest.TestCase):
    def test_installs_then_refuses_and_leaves_nothing(self):
        inst = Installation(TARGET)
        inst.package(*PACKAGE)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        bundle = make_bundle(os.path.join(inst.root, "qdb-update"), inst.storage)
        temp = tempfile.mkdtemp(prefix="temp-", dir=inst.root)
        saved = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = temp
        try:
            first = inst.run("/lang", "eng", program=bundle)
            inst.setup_ini("daily-31300")
            second = inst.run("/silent", program=bundle)
        finally:
            if saved is None:
                del os.environ["TMPDIR"]
            else:
                os.environ["TMPDIR"] = saved
        self.assertEqual(first.code, 0, first)
        self.assertEqual(first.caption, "Message", first)
        self.assertEqual(second.code, 8, second)
        self.assertFalse(second.shown, second)
        log = inst.relay_log()
        self.assertEqual(len(log), 2, log)
        # Joined as on Windows; the Linux seam reads a backslash as a slash.
        self.assertRegex(log[0], re.escape(temp) + r"\\qdb-sfx-[0-9a-f]{16}\]")
        self.assertEqual(os.listdir(temp), [], "the private folder was left behind")


class UpdaterTiedToStub(unittest.TestCase):
    def updater_of(self, stub):
        """The updater the stub started, once it waits on its registry."""
        for _ in range(200):
            children = f"/proc/{stub.pid}/task/{stub.pid}/children"
            with open(children) as f:
                pids = [int(pid) for pid in f.read().split()]
            if pids and os.path.basename(os.readlink(f"/proc/{pids[0]}/exe")) == "qdbupdate":
                return pids[0]
            time.sleep(0.05)
        self.fail("the updater did not start")

    @staticmethod
    def gone(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except FileNotFoundError:
            return True

    def test_a_killed_stub_takes_its_updater_and_a_folder_in_use_stays(self):
        """The updater blocks opening its registry (a FIFO): a second bundle
        run meanwhile leaves the first one's folder alone; the stub killed
        with SIGKILL, its updater is gone within a second, and the next run
        removes the folder."""
        inst = Installation(TARGET)
        inst.package(*PACKAGE)
        bundle = make_bundle(os.path.join(inst.root, "qdb-update"), inst.storage)
        temp = tempfile.mkdtemp(prefix="temp-", dir=inst.root)
        fifo = os.path.join(inst.root, "blocking.reg")
        os.mkfifo(fifo)
        env = dict(os.environ, TMPDIR=temp, QDBUPDATE_REGISTRY=fifo)
        stub = subprocess.Popen([bundle, "/silent"], env=env)
        updater = None
        try:
            updater = self.updater_of(stub)
            [folder] = os.listdir(temp)
            second = subprocess.run([bundle, "/silent"], timeout=60,
                                    env=dict(env, QDBUPDATE_REGISTRY=inst.reg_file()))
            self.assertEqual(second.returncode, 0)
            self.assertEqual(os.listdir(temp), [folder], "a folder in use was removed")
            self.assertTrue(os.listdir(os.path.join(temp, folder)))
            stub.kill()
            stub.wait()
            deadline = time.monotonic() + 1
            while not self.gone(updater) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertTrue(self.gone(updater), "the updater outlived its stub")
        finally:
            stub.kill()
            stub.wait()
            if updater is not None and not self.gone(updater):
                os.kill(updater, signal.SIGKILL)  # a survivor would hold the test's output
        third = subprocess.run([bundle, "/silent"], timeout=60,
                               env=dict(env, QDBUPDATE_REGISTRY=inst.reg_file()))
        self.assertEqual(third.returncode, 0)
        self.assertEqual(os.listdir(temp), [], "the dead stub's folder stayed")


class ForeignTemporaryFolder(unittest.TestCase):
    def test_a_temporary_folder_outside_the_ansi_code_page_still_installs_and_is_cleaned(self):
        inst = Installation(TARGET)
        inst.package(*PACKAGE)
        inst.relay_answers(CONTINUE_AND_INSTALL)
        bundle = make_bundle(os.path.join(inst.root, "qdb-update.exe"), inst.storage)
        temp = os.path.join(inst.root, FOREIGN_TEMP)
        # A stale folder of an earlier bundle goes; one with a subfolder,
        # which no bundle makes, stays.
        os.makedirs(os.path.join(temp, "qdb-sfx-0123456789abcdef"))
        with open(os.path.join(temp, "qdb-sfx-0123456789abcdef", "part.qdb"), "w") as f:
            f.write("left over")
        os.makedirs(os.path.join(temp, "qdb-sfx-not-ours", "sub"))
        downloads = os.path.join(inst.root, FOREIGN_DOWNLOADS)
        os.makedirs(downloads)
        bundle = shutil.move(bundle, downloads)
        with user_environment(TEMP=TARGET.path(temp), TMP=TARGET.path(temp)):
            result = inst.run("/silent", language="cs_CZ.UTF-8", program=bundle)
        self.assertEqual(result.code, 0, result)
        log = inst.relay_log()
        self.assertEqual(len(log), 2, log)
        # The short form of the temporary folder, in ASCII.
        self.assertRegex(log[0], r"\[/sfx /sfxstorage [\x21-\x7e]+~[^\\]+\\qdb-sfx-[0-9a-f]{16}\]")
        self.assertEqual(os.listdir(temp), ["qdb-sfx-not-ours"], "the private folder was left "
                         "behind, or the stale one not removed")


def load(loader, target):
    global TARGET
    TARGET = target
    native = not hasattr(target, "prefix")
    if not native:
        return loader.loadTestsFromTestCase(ForeignTemporaryFolder)
    return unittest.TestSuite([loader.loadTestsFromTestCase(NativeBundle),
                               loader.loadTestsFromTestCase(UpdaterTiedToStub)])
