#!/usr/bin/env python3
"""Writes the package files whose zlib bodies come from producers other than
qdbtool, so the reader is tested against more than its own writer:

  python_fixed.qdu   Python's zlib module, level 1, fixed Huffman codes
  python_stored.qdu  a stored-block zlib stream assembled byte by byte here

Both describe: PART qdb "daily" 0x031301, an unknown XTRA chunk, PART setup
"kit" 0x6A, PART news "n" 1.  Run from this folder: python3 make_fixtures.py
"""
import struct
import zlib


def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body


def part(type_name, name, version):
    return chunk(b'PART', chunk(b'TYPE', type_name) + chunk(b'NAME', name) +
                 chunk(b'VERS', struct.pack('<I', version)))


data = (part(b'qdb', b'daily', 0x031301) + chunk(b'XTRA', b'??') +
        part(b'setup', b'kit', 0x6A) + part(b'news', b'n', 1))

fixed = zlib.compressobj(1, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
bodies = {
    'python_fixed.qdu': fixed.compress(data) + fixed.flush(),
    'python_stored.qdu': (b'\x78\x01' + b'\x01' +  # header; final stored block
                          struct.pack('<HH', len(data), len(data) ^ 0xFFFF) +
                          data + struct.pack('>I', zlib.adler32(data))),
}
for name, body in bodies.items():
    with open(name, 'wb') as out:
        out.write(b'KRVsetupFPkgFile' + struct.pack('<II', len(data), len(body)) + body)
