#!/usr/bin/env python3
"""qdbtool against input made to cost it time or memory: key files with
numbers of the wrong size or range are refused before any arithmetic, every
file read whole stops at its role's limit, running out of memory ends a
command with a message and exit 71, never an abort, and a file of any size
to sign or verify costs the same memory.

    hostile_input_test.py QDBTOOL

Every qdbtool run here has a few seconds: a key that took arithmetic to
refuse would take minutes.
"""
import base64
import os
import random
import resource
import sys
import tempfile
import unittest

import qdbtool

SECONDS = 5  # far above what a refusal takes; what the arithmetic would cost is far above it


def der(tag, body):
    n = len(body)
    length = bytes([n]) if n < 0x80 else (
        bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big"))
    return bytes([tag]) + length + body


def integer(value):
    return der(0x02, value.to_bytes((value.bit_length() + 8) // 8, "big", signed=True))


def algorithm(p, q, g):
    dsa = bytes.fromhex("06072a8648ce380401")
    return der(0x30, dsa + der(0x30, integer(p) + integer(q) + integer(g)))


def pem(label, body):
    text = base64.b64encode(body).decode()
    lines = "\n".join(text[i:i + 64] for i in range(0, len(text), 64))
    return f"-----BEGIN {label}-----\n{lines}\n-----END {label}-----\n".encode()


def private_pem(p, q, g, x):
    return pem("PRIVATE KEY", der(0x30, integer(0) + algorithm(p, q, g) + der(0x04, integer(x))))


def public_pem(p, q, g, y):
    return pem("PUBLIC KEY", der(0x30, algorithm(p, q, g) + der(0x03, b"\0" + integer(y))))


def read_der(data, at=0):
    """(body, end) of the element at `at`."""
    n, at = data[at + 1], at + 2
    if n & 0x80:
        count = n & 0x7F
        n, at = int.from_bytes(data[at:at + count], "big"), at + count
    return data[at:at + n], at + n


def group_of(private):
    """p, q, g and x of an unencrypted PKCS#8 DSA key."""
    body = b"".join(line for line in private.splitlines() if not line.startswith(b"-----"))
    info, _ = read_der(base64.b64decode(body))
    _, at = read_der(info)                # version
    identifier, at = read_der(info, at)
    _, inner = read_der(identifier)       # the DSA OID
    group, _ = read_der(identifier, inner)
    numbers, at_group = [], 0
    while at_group < len(group):
        value, at_group = read_der(group, at_group)
        numbers.append(int.from_bytes(value, "big"))
    octets, _ = read_der(info, at)
    x, _ = read_der(octets)
    return (*numbers, int.from_bytes(x, "big"))


class Tool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        qdbtool.run("keygen", "--out-dir", cls.dir.name, check=True)
        with open(cls.path("qdb-private.pem"), "rb") as f:
            cls.p, cls.q, cls.g, cls.x = group_of(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def tool(self, *args, limit=None):
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        # Running out of memory first reads up to the limit, which a busy
        # machine may slow down: only refusals are held to SECONDS.
        return qdbtool.run(*args, text=False, timeout=SECONDS if limit is None else 120,
                           preexec_fn=limited if limit else None)


class HostileKeys(Tool):
    def test_keys_are_checked_before_any_arithmetic(self):
        p, q, g, x = self.p, self.q, self.g, self.x
        y = pow(g, x, p)
        rnd = random.Random(21)
        huge_p = rnd.getrandbits(65536) | 1 << 65535 | 1
        other_p = rnd.getrandbits(1024) | 1 << 1023 | 1
        shape = "the updater verifies only DSA keys with a 1024-bit p and a 160-bit q"
        # (what, private or public PEM, the reason in the refusal); None: accepted
        cases = [
            ("the key as made", private_pem(p, q, g, x), None),
            ("its public half", public_pem(p, q, g, y), None),
            ("a 65,536-bit p and x", private_pem(huge_p, q, 2, rnd.getrandbits(65000)), "bytes of DER"),
            ("a 65,536-bit p, public", public_pem(huge_p, q, 2, rnd.getrandbits(65000)), "bytes of DER"),
            ("a 2,000,000-bit x", private_pem(p, q, g, rnd.getrandbits(2000000) | 1 << 1999999),
             "the most a key file may hold"),
            ("a 20,000-bit x", private_pem(p, q, g, rnd.getrandbits(20000) | 1 << 19999),
             "x is not between 0 and q"),
            ("a 1023-bit p", private_pem(p >> 1, q, g, x), "a 1023-bit p and a 160-bit q; " + shape),
            ("a 161-bit q", public_pem(p, q << 1, g, y), "a 1024-bit p and a 161-bit q; " + shape),
            ("a negative p", private_pem(-p, q, g, x), shape),
            ("g = 1", private_pem(p, q, 1, x), "g is not between 1 and p"),
            ("g = p", public_pem(p, q, p, y), "g is not between 1 and p"),
            ("g not of order q", private_pem(p, q, 2, x), "g^q mod p is not 1"),
            ("q not dividing p - 1", private_pem(other_p, q, g % other_p, x), "q does not divide p - 1"),
            ("x = 0", private_pem(p, q, g, 0), "x is not between 0 and q"),
            ("x = q", private_pem(p, q, g, q), "x is not between 0 and q"),
            ("y = 1", public_pem(p, q, g, 1), "y is not between 1 and p"),
            ("y = p", public_pem(p, q, g, p), "y is not between 1 and p"),
            ("y not of order q", public_pem(p, q, g, 2), "y^q mod p is not 1"),
        ]
        signed = self.write("signed", b"content")
        self.assertEqual(self.tool("sign", "--kind", "binary", "--key", self.path("qdb-private.pem"),
                                   signed).returncode, 0)
        for what, key, reason in cases:
            with self.subTest(what):
                path = self.write("key.pem", key)
                public = key.startswith(b"-----BEGIN PUBLIC")
                args = (["verify", "--key", path, signed] if public else
                        ["sign", "--kind", "binary", "--key", path, self.write("unsigned", b"content")])
                proc = self.tool(*args)
                if reason is None:
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    continue
                self.assertEqual(proc.returncode, 65, proc.stderr)
                self.assertIn(f"{path}: ".encode(), proc.stderr)
                self.assertIn(reason.encode(), proc.stderr)


class InputLimits(Tool):
    # Each file qdbtool reads whole for what it holds: the arguments around
    # it and its limit.
    ROLES = [("private key", ["sign", "--kind", "binary", "--key", "{path}", "{file}"], "key file", 65536),
             ("public key", ["verify", "--key", "{path}", "{file}"], "key file", 65536),
             ("manifest", ["pack", "-o", "{out}", "--manifest", "{path}"], "manifest", 1 << 20),
             ("registry file", ["check", "{dir}", "--registry", "{path}"], "registry file", 16 << 20)]

    def test_each_role_stops_at_its_limit(self):
        for role, template, name, limit in self.ROLES:
            big = self.path("big")
            with open(big, "wb") as f:
                f.truncate(limit + 1)
            for given in (big, "/dev/zero"):
                with self.subTest(role=role, given=given):
                    values = {"{path}": given, "{file}": self.write("file", b"content"),
                              "{out}": self.path("out"), "{dir}": self.dir.name}
                    proc = self.tool(*(values.get(a, a) for a in template))
                    self.assertEqual(proc.returncode, 65, proc.stderr)
                    self.assertEqual(proc.stderr.decode(),
                                     f"qdbtool {template[0]}: {given}: larger than {limit} bytes, "
                                     f"the most a {name} may hold\n")
                    self.assertFalse(os.path.exists(self.path("out")))

    def test_running_out_of_memory_ends_with_a_message(self):
        # An updater or a package description to inspect has no limit but the
        # 4 GiB of a signed length; under a memory limit reading one runs out.
        proc = self.tool("inspect", "/dev/zero", limit=256 << 20)
        self.assertEqual(proc.returncode, 71, proc.stderr)
        self.assertEqual(proc.stderr.decode(), "qdbtool inspect: out of memory\n")

    def test_files_to_sign_or_verify_are_read_a_piece_at_a_time(self):
        # Nothing is held whole: a device ends at once, refused by sign
        # (which would replace it) and without a trailer for verify.
        for args, code in ((["sign", "--kind", "text-md5", "/dev/zero"], 74), (["verify", "/dev/zero"], 1)):
            with self.subTest(args=args):
                proc = self.tool(*args, limit=256 << 20)
                self.assertEqual(proc.returncode, code, proc.stderr)


if __name__ == "__main__":
    qdbtool.use(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
