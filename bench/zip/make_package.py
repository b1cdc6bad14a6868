#!/usr/bin/env python3
"""Writes a test update package of about 50 MB: an executable-like file and
data files that hardly compress, text and many small files that compress well,
in nested folders, deflated by Python's zipfile.
Usage: make_package.py ARCHIVE
"""

import random
import sys
import zipfile

WORDS = ("update package talvoren version file data text line record value "
         "setting window capture speech shortcut folder program").split()


def text(rng, size):
    lines = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        line += " %d\r\n" % rng.randint(0, 99999)
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("ascii")[:size]


def main():
    rng = random.Random(50)
    mb = 1024 * 1024
    files = [("Quorvane.tmp", rng.randbytes(12 * mb)),
             ("bin/data1.pak", rng.randbytes(18 * mb)),
             ("bin/data2.pak", rng.randbytes(12 * mb)),
             ("doc/manual.txt", text(rng, 16 * mb)),
             ("doc/log/history.txt", text(rng, 16 * mb))]
    files += [("res/%03d/item%03d.ini" % (i // 50, i), text(rng, rng.randint(2_000, 60_000)))
              for i in range(300)]
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files:
            archive.writestr(name, data)


if __name__ == "__main__":
    main()
