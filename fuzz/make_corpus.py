#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/.

Seeds come from the test fixtures and from small files built here from the
layouts alone (zlib from Python, the cipher from the openssl command line
tool), each a few KiB at most. The cli_* seeds are files norvane-cli wrote
once and are not rewritten here: with the password "fuzz-pass", "encryptor
add" of a 1760-byte text file (cli_notes) and of a folder holding 3000 random
bytes and an empty file (cli_noise), their archive (cli_archive), and a
"backup" of the same folders before they were encrypted (cli_image).

The first byte of a .dfc or .dfi seed is the target's option byte: 0x01
patches the header's password fields with the fuzz password, 0x02 means the
payloads are plain zlib streams the target enciphers itself, 0x04 pads a last
payload that runs past the end with zeros to its stated size.

Run it from the repository root: fuzz/make_corpus.py
"""
import os
import struct
import sys
import zlib

# The cipher, the key padding and the archive layout are the crypt fixtures' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "crypt", "fixtures"))
from make_fixtures import FIXED_KEY, aes_cfb, archive, padded  # noqa: E402

DFC_MAGIC = 0xD659495F
DFI_MAGIC = 0xD65BC95F
FUZZ_PASSWORD = b"fuzz-pass"
PATCH, PLAIN, PAD = 0x01, 0x02, 0x04
PLAIN_CHUNK = 65536
STORED_CAPACITY = 78655


def hidden_password(password):
    return aes_cfb(FIXED_KEY, padded(password))


def dfc(chunks, password, plain_payloads):
    header = struct.pack("<IIIId", DFC_MAGIC, 1, 0, 0, 45658.5) + hidden_password(password)
    header += struct.pack("<I", len(password)) + bytes(36)
    out = bytearray(header)
    for piece in chunks:
        stored = zlib.compress(piece, 6)
        if not plain_payloads:
            stored = aes_cfb(padded(password), stored)
        out += struct.pack("<III", DFC_MAGIC, len(piece), len(stored)) + stored
    return bytes(out)


def dfi_entry(kind, path, attributes):
    field = path.encode("utf-16-le")
    return struct.pack("<III", DFI_MAGIC, kind, attributes) + field + bytes(520 - len(field))


def dfi(items, password, plain_payloads):
    out = bytearray(struct.pack("<IIIId", DFI_MAGIC, 1, 0, 0, 45658.5))
    out += aes_cfb(FIXED_KEY, password) + bytes(16 - len(password))
    out += struct.pack("<I", len(password)) + bytes(36)
    for kind, path, attributes, blocks in items:
        out += dfi_entry(kind, path, attributes)
        for index, piece in enumerate(blocks or []):
            stored = zlib.compress(piece, 6)
            if not plain_payloads:
                stored = aes_cfb(padded(password), stored)
            last = 1 if index == len(blocks) - 1 else 0
            out += struct.pack("<IIII", DFI_MAGIC, len(piece), len(stored), last) + stored
    return bytes(out)


def write(target, name, data):
    folder = os.path.join("fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    with open("tests/crypt/fixtures/vector.dfc", "rb") as f:
        vector = f.read()
    with open("tests/crypt/fixtures/plain.txt", "rb") as f:
        plain = f.read()
    write("fuzz_dfc", "fixture_wrong_password", bytes([0]) + vector)
    write("fuzz_dfc", "fixture_patched_password", bytes([PATCH]) + vector)
    write("fuzz_dfc", "two_chunks", bytes([0]) + dfc([plain[:65536], plain[65536:]], FUZZ_PASSWORD, False))
    write("fuzz_dfc", "small_plain_payloads",
          bytes([PATCH | PLAIN]) + dfc([b"hello, chunk\n" * 20, b"", b"tail"], b"", True))
    write("fuzz_dfc", "header_only", bytes([PATCH]) + dfc([], b"", False))
    # A chunk at the stored size limit, padded by the target.
    limit = dfc([], b"", False) + struct.pack("<III", DFC_MAGIC, PLAIN_CHUNK, STORED_CAPACITY)
    write("fuzz_dfc", "stored_limit", bytes([PATCH | PLAIN | PAD]) + limit)

    with open("tests/backup/fixtures/sample.dfi", "rb") as f:
        sample = f.read()
    write("fuzz_dfi", "fixture_wrong_password", bytes([0]) + sample)
    write("fuzz_dfi", "fixture_patched_password", bytes([PATCH]) + sample)
    tree = [
        (0, "Docs", 0x10, None),
        (1, "Docs\\a.txt", 0x20, [b"alpha " * 30]),
        (1, "Docs\\empty", 0x20, [b""]),
        (0, "Docs\\sub \u00fc", 0x10, None),
        (1, "Docs\\sub \u00fc\\two", 0x01, [b"first block ", b"second block"]),
        (1, "older.txt", 0x20, [b"newer"]),
    ]
    write("fuzz_dfi", "tree_plain_payloads", bytes([PATCH | PLAIN]) + dfi(tree, b"", True))
    write("fuzz_dfi", "tree", bytes([0]) + dfi(tree, FUZZ_PASSWORD, False))
    limit = dfi([(1, "limit", 0x20, [])], b"", True)
    limit += struct.pack("<IIII", DFI_MAGIC, PLAIN_CHUNK, STORED_CAPACITY, 1)
    write("fuzz_dfi", "stored_limit", bytes([PATCH | PLAIN | PAD]) + limit)

    with open("tests/crypt/fixtures/archive.dfd", "rb") as f:
        write("fuzz_archive", "fixture", f.read())
    write("fuzz_archive", "empty_list", struct.pack("<I", 0))
    write("fuzz_archive", "one_item", archive([
        ("a \U0001F4C1", "/home/u/a \U0001F4C1", "pw", 45658.5, 1, 1)]))


if __name__ == "__main__":
    main()
