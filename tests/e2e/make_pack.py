#!/usr/bin/env python3
"""Writes a "ZADA" pack of every file under DIR (as res://RELATIVE/PATH), for fixtures.

  make_pack.py OUT DIR            a pack file of its own
  make_pack.py --append OUT DIR   the pack appended to the existing file OUT, followed by
                                  the trailer (u64 pack size, "ZADA"), as a pack built
                                  into an executable is

Written independently of the engine's own pack writer, so a fixture that mounts
its output checks the reader against the format rather than against itself.
"""
import hashlib
import os
import struct
import sys


def build(base_offset, root):
    entries = []
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, "rb") as f:
                entries.append(("res://" + rel, f.read()))
    header = b"ZADA" + struct.pack("<IIII", 1, 3, 1, 0) + b"\0" * 64 + struct.pack("<i", len(entries))
    directory_size = sum(4 + len(p.encode("utf-8")) + 8 + 8 + 16 for p, _ in entries)
    offset = base_offset + len(header) + directory_size
    directory = b""
    for path, data in entries:
        encoded = path.encode("utf-8")
        directory += struct.pack("<I", len(encoded)) + encoded
        directory += struct.pack("<QQ", offset, len(data)) + hashlib.md5(data).digest()
        offset += len(data)
    return header + directory + b"".join(d for _, d in entries)


def main():
    args = sys.argv[1:]
    append = args[0] == "--append"
    if append:
        args = args[1:]
    out, root = args
    if append:
        base = os.path.getsize(out)
        pack = build(base, root)
        with open(out, "ab") as f:
            f.write(pack + struct.pack("<Q", len(pack)) + b"ZADA")
    else:
        with open(out, "wb") as f:
            f.write(build(0, root))


if __name__ == "__main__":
    main()
