#!/usr/bin/env python3
"""Writes a synthetic release pair of many small files for bench/many.sh.

usage: many_files_pair.py OUT FILES [FOLDERS] [SEED]

OUT/old and OUT/new each get program/ (RAVLO.EXE, RAVLO.INI and the files)
laid out in FOLDERS folders (default 300) two levels deep. Of the FILES files
of the old release (default 50,000) most change by a few bytes in the new one,
a twentieth are removed and as many added, a fiftieth stay the same. Sizes run
from 200 bytes to 8 KiB, text-like. The same SEED gives the same bytes.
"""
import os
import random
import sys


def content(rng, size):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"ravlo", b"module", b"return", b"value",
             b"export", b"const", b"function", b"string", b"number", b"\n", b"  ", b"{", b"}"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        out += b" "
    return bytes(out[:size])


def tweak(rng, data):
    b = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(len(b))
        b[at:at + 4] = rng.choice([b"ZZZZ", b"yy", b"x1234", b"Q"])
    return bytes(b)


def write(path, data, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def main():
    out = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    folders = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    t1, t2 = 978307200, 1009843200
    folder_names = ["lib%02d/part%03d" % (i % 17, i) for i in range(folders)]
    removed = files // 20
    same = files // 50
    for rel in ("old", "new"):
        os.makedirs(os.path.join(out, rel, "program"), exist_ok=True)
    exe = content(rng, 300000)
    write(os.path.join(out, "old/program/RAVLO.EXE"), exe, t1)
    write(os.path.join(out, "new/program/RAVLO.EXE"), tweak(rng, exe), t2)
    for rel in ("old", "new"):
        write(os.path.join(out, rel, "program/RAVLO.INI"), b"[Ravlo]\n", t1)
    for i in range(files):
        name = "%s/f%05dq.js" % (folder_names[i % folders], i)
        data = content(rng, rng.randint(200, 8192))
        write(os.path.join(out, "old/program", name), data, t1)
        if i < removed:
            continue  # only in the old release
        if i < removed + same:
            write(os.path.join(out, "new/program", name), data, t1)
        else:
            write(os.path.join(out, "new/program", name), tweak(rng, data), t2)
    for i in range(removed):
        name = "%s/n%05dq.js" % (folder_names[(i * 7) % folders], i)
        write(os.path.join(out, "new/program", name), content(rng, rng.randint(200, 8192)), t2)


if __name__ == "__main__":
    main()
