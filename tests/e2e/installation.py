"""A throw-away Zevra installation for the end-to-end tests, and the two ways
of running the real updater on it: natively, and the Windows build under Wine.

An installation is a folder holding a REGEDIT4 file with the product key, a
program folder with setup/setup.ini and a setup interface library, and a
storage folder with a package description made by qdbtool.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import qdbtool

PRODUCT_KEY = r"HKEY_LOCAL_MACHINE\Software\Mirolt Software\Zevra\4.0"
WINE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine")
# Runs a Windows program: Wine, with its output held until the program is done.
WINE = os.path.join(WINE_TESTS, "wine.sh")
WINESERVER = os.path.join(os.path.dirname(os.environ.get("QDB_WINE", "/usr/lib/wine/wine64")),
                          "wineserver")
# Makes the prefix: a copy of the one ctest boots for every Wine test.
PREFIX = os.path.join(WINE_TESTS, "prefix.sh")


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Result:
    def __init__(self, code, caption=None, text=None, style=None, trace=b""):
        self.code, self.caption, self.text, self.style = code, caption, text, style
        self.trace = trace  # the end of Wine's output, to tell a failed start apart

    @property
    def shown(self):
        return self.caption is not None

    def __repr__(self):
        return (f"Result(code={self.code}, caption={self.caption!r}, text={self.text!r}, "
                f"style={self.style}, trace={self.trace[-600:]!r})")


class Installation:
    """Files of one case. Paths handed to the updater go through `target.path`."""

    def __init__(self, target, relay_variant="pkgrelay"):
        self.target = target
        self.root = tempfile.mkdtemp(prefix="qdb-e2e-", dir=target.scratch)
        self.program = os.path.join(self.root, "Zevra")
        self.setup = os.path.join(self.program, "setup")
        self.storage = os.path.join(self.root, "store folder")
        os.makedirs(self.setup)
        os.makedirs(self.storage)
        self.registry = {"Zevra4ProgramFolder": reg_string(target.path(self.program)),
                         "SetupVersion": "dword:00000107"}
        self.setup_ini("daily-31201")
        if relay_variant:
            shutil.copy(target.relay(relay_variant), self.setup)

    def setup_ini(self, qdb_entry):
        with open(os.path.join(self.setup, "setup.ini"), "w") as f:
            f.write("[Parts]\npart.program=zevra-401\n")
            if qdb_entry is not None:
                f.write(f"part.qdb={qdb_entry}\n")

    def relay_answers(self, lines):
        with open(os.path.join(self.setup, "pkgrelay.cfg"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def relay_log(self):
        log = os.path.join(self.setup, "pkgrelay.log")
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return f.read().splitlines()

    def package(self, *parts, raw=None):
        path = os.path.join(self.storage, "prod-kx_pro.qdu")
        if raw is not None:
            with open(path, "wb") as f:
                f.write(raw)
            return
        qdbtool.run("pack", "-o", path, *parts, check=True)

    def reg_file(self, first=()):
        """The product key as a REGEDIT4 file; `first` are lines to put before it."""
        lines = ["REGEDIT4", "", *first, f"[{PRODUCT_KEY}]"]
        lines += [f'"{name}"={value}' for name, value in self.registry.items() if value is not None]
        path = os.path.join(self.root, "product.reg")
        with open(path, "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        return path

    def run(self, *args, language="en_US.UTF-8", program=None):
        return self.target.run(self, list(args), language, program)


class Target:
    """One build tree's updater and test relays, and a scratch folder."""

    def __init__(self, build, updater):
        self.build = build
        self.updater = os.path.join(build, "updater", updater)
        self.scratch = tempfile.mkdtemp(prefix=f"qdb-{self.name}-")

    def relay(self, variant):
        return os.path.join(self.build, "tests", "relay", variant, "pkgrelay.dll")

    def close(self):
        pass


class NativeTarget(Target):
    name = "native"

    def __init__(self, build):
        super().__init__(build, "qdbupdate")

    def path(self, local):
        return local

    def use_temporary_folder(self, folder):
        """The user's temporary folder for every program started from here on."""
        os.environ["TMPDIR"] = folder

    def run(self, inst, args, language, program):
        env = dict(os.environ, QDBUPDATE_REGISTRY=inst.reg_file(), LC_ALL=language)
        env.pop("LANGUAGE", None)
        proc = subprocess.run([program or self.updater, *args], env=env, cwd=inst.root,
                              capture_output=True, timeout=60)
        out = (proc.stderr or proc.stdout).decode("utf-8")
        if not out:
            return Result(proc.returncode)
        # The terminal's message box: caption, its underline, then the text.
        caption, _, rest = out.partition("\n")
        text = rest.partition("\n")[2]
        style = 0x10 if proc.stderr else 0x40
        return Result(proc.returncode, caption, text.removesuffix("\n"), style)


# One MessageBoxA call as Wine's relay trace prints it.
MESSAGE_BOX = re.compile(
    rb'Call user32\.MessageBoxA\(\w+,\w+ "((?:[^"\\]|\\.)*)",\w+ "((?:[^"\\]|\\.)*)",(\w+)\)')


def unescape(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i:i + 1]
        if c == b"\\":
            nxt = raw[i + 1:i + 2]
            if nxt == b"x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
            out += {b"n": b"\n", b"r": b"\r", b"t": b"\t"}.get(nxt, nxt)
            i += 2
            continue
        out += c
        i += 1
    return bytes(out)


class WineTarget(Target):
    """A Windows build under Wine, in a 64-bit prefix. The product key goes to
    the registry view its installer would write: the 64-bit one for the x64
    build, the 32-bit one for the x86 build, which Wine runs by WoW64 through
    the i386 emulator. The 64-bit regedit writes both (a 32-bit program's
    HKLM\\Software is the 64-bit view's Software\\Wow6432Node): it starts in a
    moment, where the 32-bit one would be a second program under the emulator
    for every case."""

    MACHINE_SOFTWARE = {"wine64": r"HKEY_LOCAL_MACHINE\Software",
                        "wine32": r"HKEY_LOCAL_MACHINE\Software\Wow6432Node"}

    def __init__(self, name, build):
        self.name = name
        super().__init__(build, "qdbupdate.exe")
        self.prefix = os.path.join(self.scratch, "prefix")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        subprocess.run([PREFIX, self.prefix], env=self.env, check=True)
        self.start_session()
        self.import_reg(self.write("relay.reg", [
            "REGEDIT4", "", r"[HKEY_CURRENT_USER\Software\Wine\Debug]",
            '"RelayInclude"="user32.MessageBoxA"']))

    def start_session(self):
        """One server, its services and a desktop for the whole run, so that
        a case starts in a moment: without a user the desktop closes a second
        after each program, and the next program to show a box waits (up to
        ten seconds) for a new explorer.exe to start it. A command
        interpreter waiting on its input is that user."""
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, check=True, **quiet)
        self.desktop_user = subprocess.Popen([WINE, "cmd"], env=self.env, stdin=subprocess.PIPE,
                                             **quiet)

    def ready(self):
        """The session, started again if it has gone (its server killed).
        A program run since then started a server that is not kept: it goes
        first, or a second server could not start."""
        if self.desktop_user.poll() is not None:
            subprocess.run([WINESERVER, "-k"], env=self.env)
            subprocess.run([WINESERVER, "-w"], env=self.env)
            self.start_session()

    def write(self, name, lines):
        path = os.path.join(self.scratch, name)
        with open(path, "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        return path

    def import_reg(self, path):
        """Imports a REGEDIT4 file written as the program under test sees the
        registry: its keys under HKEY_LOCAL_MACHINE\\Software go to this
        target's view."""
        with open(path, newline="") as f:
            text = f.read()
        view = self.MACHINE_SOFTWARE[self.name]
        text = re.sub(r"^\[(-?)HKEY_LOCAL_MACHINE\\Software(?=\\|\])", lambda key: f"[{key[1]}{view}",
                      text, flags=re.MULTILINE | re.IGNORECASE)
        viewed = self.write("import.reg", text.splitlines())
        self.ready()
        # By its full path: by name, Wine starts regedit through start.exe,
        # two processes more, which doubled the time of every case's import.
        # Wine's errors are kept, to say why should an import fail: in a
        # loaded run one has, rarely, ended with 1 (once 127) and no word,
        # and the same import run again went through. So a failed import is
        # reported and tried once more before the case fails.
        command = [WINE, r"C:\windows\regedit.exe", "/S", self.path(viewed)]
        env = dict(self.env, WINEDEBUG="-all,err+all")
        for attempt in ("tried again", "failed"):
            proc = subprocess.run(command, env=env, capture_output=True)
            if proc.returncode == 0:
                return
            report = f"regedit gave {proc.returncode}: {proc.stdout + proc.stderr!r}"
            print(f"{report} ({attempt})", file=sys.stderr)
        raise AssertionError(report)

    def path(self, local):
        return "Z:" + os.path.abspath(local).replace("/", "\\")

    def use_temporary_folder(self, folder):
        """The user's temporary folder for every program started from here on:
        Wine takes TMP and TEMP from the user's registry, not from Linux."""
        value = reg_string(self.path(folder))
        self.import_reg(self.write("temp.reg", ["REGEDIT4", "", r"[HKEY_CURRENT_USER\Environment]",
                                                f'"TMP"={value}', f'"TEMP"={value}']))

    def execute(self, program, args, cwd, language=None):
        env = dict(self.env, LC_ALL=language) if language else self.env
        self.ready()
        return subprocess.run([WINE, program, *args], env=env, cwd=cwd,
                              capture_output=True, timeout=120)

    def run(self, inst, args, language, program):
        # The product key is replaced whole for each case.
        self.import_reg(inst.reg_file(first=[f"[-{PRODUCT_KEY}]", ""]))
        env = dict(self.env, WINEDEBUG="+relay", LC_ALL=language)
        proc = subprocess.run([WINE, program or self.updater, *args], env=env,
                              cwd=inst.root, capture_output=True, timeout=120)
        boxes = MESSAGE_BOX.findall(proc.stderr)
        if not boxes:
            return Result(proc.returncode, trace=proc.stderr)
        assert len(boxes) == 1, boxes
        text, caption, style = boxes[0]
        codepage = "cp1250" if language.startswith(("cs", "sk", "pl")) else "cp1252"
        return Result(proc.returncode, unescape(caption).decode(codepage),
                      unescape(text).decode(codepage), int(style, 16))

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env)
        self.desktop_user.stdin.close()
        self.desktop_user.wait()
