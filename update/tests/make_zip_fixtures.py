#!/usr/bin/env python3
"""Writes the zip archives that ZipReaderTest reads into the folder given, and
in its subfolder expected/ the contents of their large entries.

Valid archives come from Python's zipfile; damaged ones are valid archives with
single fields patched afterwards, so that each holds exactly one fault.
Usage: make_zip_fixtures.py OUTPUT_DIR
"""

import io
import random
import struct
import sys
import zipfile
import zlib
from pathlib import Path

END_SIGNATURE = b"PK\x05\x06"


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def compressible_text(size):
    line = b"Talvoren update package line, compressible text.\r\n"
    return (line * (size // len(line) + 1))[:size]


# Contents shared with ZipReaderTest.cpp.
HELLO = b"hello, stored\r\n"
README = b"readme: deflated " * 40
BIG_STORED = random_bytes(200_000, 1)  # crosses several 64 KiB buffers
BIG_DEFLATED = compressible_text(700_000) + random_bytes(150_000, 2)
# A GBK name whose second byte is '\': one character, not a separator.
GBK_NAME = "乗.txt".encode("gbk")
GBK_PLACEHOLDER = "@" * len(GBK_NAME)


def build(entries, comment=b"", stream=None):
    """entries: (name, data, method) with data None for a folder entry."""
    out = stream if stream is not None else io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        archive.comment = comment
        for name, data, method in entries:
            if data is None:
                archive.writestr(name, b"")  # a name ending in "/" makes a folder entry
            else:
                archive.writestr(zipfile.ZipInfo(name, (2024, 3, 5, 12, 0, 0)), data,
                                 compress_type=method)
    return out.getvalue()


def end_record_offset(data):
    return data.rindex(END_SIGNATURE)


def central_records(data):
    """Offsets of the central headers and of their local headers, by name."""
    end = end_record_offset(data)
    count, _, offset = struct.unpack_from("<HII", data, end + 10)
    records = {}
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, offset + 28)
        name = data[offset + 46:offset + 46 + name_length]
        local = struct.unpack_from("<I", data, offset + 42)[0]
        records[name] = (offset, local)
        offset += 46 + name_length + extra_length + comment_length
    return records


def compress(data):
    compressor = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def patch(data, offset, fmt, value):
    patched = bytearray(data)
    struct.pack_into(fmt, patched, offset, value)
    return bytes(patched)


def patch_entry(data, name, central_field, local_field, fmt, value):
    """Sets a field in the entry's central header and, when given, its local header."""
    central, local = central_records(data)[name]
    data = patch(data, central + central_field, fmt, value)
    if local_field is not None:
        data = patch(data, local + local_field, fmt, value)
    return data


class Unseekable(io.RawIOBase):
    """Makes zipfile write data descriptors (flag bit 3) after each entry."""

    def __init__(self):
        self.buffer = io.BytesIO()

    def writable(self):
        return True

    def write(self, b):
        return self.buffer.write(b)

    def getvalue(self):
        return self.buffer.getvalue()


def valid_archives():
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    nested = build([
        ("top.txt", b"top", deflated),
        ("a/", None, stored),
        ("a/b/", None, stored),
        ("a/b/two.txt", b"two", deflated),
        ("c\\three.txt", b"three", stored),
        ("x/same.txt", b"first", deflated),
        ("y/z/same.txt", b"second", deflated),
        ("gbk/" + GBK_PLACEHOLDER, b"gbk", stored),
    ])
    # zipfile stores names as ASCII or UTF-8; the GBK bytes go in afterwards.
    nested = nested.replace(b"gbk/" + GBK_PLACEHOLDER.encode(), b"gbk/" + GBK_NAME)
    descriptors = Unseekable()
    build([("streamed.txt", README, deflated), ("stored-streamed.bin", HELLO, stored)],
          stream=descriptors)
    return {
        "stored.zip": build([("hello.txt", HELLO, stored), ("big.bin", BIG_STORED, stored)]),
        "deflated.zip": build([("readme.txt", README, deflated),
                               ("big.txt", BIG_DEFLATED, deflated),
                               ("empty.txt", b"", deflated)]),
        "nested.zip": nested,
        "empty.zip": build([]),
        "comment.zip": build([("hello.txt", HELLO, stored)], comment=b"Talvoren PK update"),
        "descriptors.zip": descriptors.getvalue(),
    }


def damaged_archives(deflated):
    end = end_record_offset(deflated)
    first_central = central_records(deflated)[b"readme.txt"][0]
    return {
        "not_a_zip.zip": b"<html>404 Not Found</html>\r\n",
        "truncated_end.zip": deflated[:len(deflated) // 2],
        "truncated_start.zip": deflated[len(deflated) // 2:],
        "bad_central_signature.zip": patch(deflated, first_central, "<I", 0x02014B51),
        "directory_outside.zip": patch(deflated, end + 16, "<I", len(deflated) + 100),
        "directory_too_long.zip": patch(deflated, end + 12, "<I", end),
        "zip64.zip": patch(deflated, end + 16, "<I", 0xFFFFFFFF),
        "multi_disk.zip": patch(deflated, end + 4, "<H", 1),
    }


def bad_entries_archive():
    """Entries that fail one by one; data descriptors after each, so that a compressed size one
    byte too long runs into a descriptor, not into the next entry."""
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    streamed = Unseekable()
    build([
        ("good1.txt", b"good one", deflated),
        ("crc.txt", b"crc content", deflated),
        ("method.txt", b"method content", deflated),
        ("secret.txt", b"secret content", deflated),
        ("size.txt", b"size content", stored),
        ("short.txt", compressible_text(3000), deflated),
        ("broken.txt", compressible_text(5000), deflated),
        ("trailing.txt", b"trailing content", deflated),
        ("good2.txt", b"good two", stored),
    ], stream=streamed)
    data = streamed.getvalue()
    data = patch_entry(data, b"crc.txt", 16, 14, "<I", 0x12345678)
    data = patch_entry(data, b"method.txt", 10, 8, "<H", 12)
    data = patch_entry(data, b"secret.txt", 8, 6, "<H", 1 | 8)
    data = patch_entry(data, b"size.txt", 24, None, "<I", len(b"size content") + 1)
    data = patch_entry(data, b"short.txt", 24, None, "<I", 3000 - 1)
    # The deflate stream ends one byte before the data does.
    data = patch_entry(data, b"trailing.txt", 20, None, "<I", len(compress(b"trailing content")) + 1)
    # Scrambles the middle of the deflate stream.
    _, local = central_records(data)[b"broken.txt"]
    start = local + 30 + len(b"broken.txt") + 10
    data = data[:start] + bytes(b ^ 0xA5 for b in data[start:start + 20]) + data[start + 20:]
    return data


LOCAL = "<IHHHHHIIIHH"
CENTRAL = "<IHHHHHHIIIHHHHHII"


def raw_archive(locals_, centrals):
    """locals_: (name, method, crc, compressed data, uncompressed size) written in order;
    centrals: (name, method, crc, compressed size, uncompressed size, index of the local
    header it points at) in directory order."""
    out, offsets = b"", []
    for name, method, crc, data, size in locals_:
        offsets.append(len(out))
        out += struct.pack(LOCAL, 0x04034B50, 20, 0, method, 0, 0, crc, len(data), size,
                           len(name), 0) + name + data
    directory = b""
    for name, method, crc, compressed, size, local in centrals:
        directory += struct.pack(CENTRAL, 0x02014B50, 20, 20, 0, method, 0, 0, crc, compressed,
                                 size, len(name), 0, 0, 0, 0, 0, offsets[local]) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(centrals), len(centrals),
                      len(directory), len(out), 0)
    return out + directory + end


def deflated_entry(name, content):
    return (name, 8, zlib.crc32(content), compress(content), len(content))


def central_of(entry, local, size=None):
    name, method, crc, data, real_size = entry
    return (name, method, crc, len(data), real_size if size is None else size, local)


def bounds_archives():
    """Archives refused for their shape (name: archive), and the lying one, read entry by entry."""
    zeros = b"\0" * 1_000_000
    stream = deflated_entry(b"bomb.txt", zeros)
    # The packer's bomb: many directory entries, one deflate stream.
    bomb = raw_archive([stream], [central_of((b"bomb%02d.txt" % i,) + stream[1:], 0)
                                  for i in range(20)])
    a, b = deflated_entry(b"a.txt", b"first"), deflated_entry(b"b.txt", b"second")
    overlap = raw_archive([a, b], [central_of(a, 0), central_of((b"b.txt",) + a[1:], 0)])
    out_of_order = raw_archive([a, b], [central_of(b, 1), central_of(a, 0)])
    outside = build([("outside.txt", b"outside content", zipfile.ZIP_STORED)])
    for field in (20, 24):
        outside = patch_entry(outside, b"outside.txt", field, None, "<I", 15 + 100)
    ratio = raw_archive([deflated_entry(b"zeros.txt", b"\0" * 3_000_000)],
                        [central_of(deflated_entry(b"zeros.txt", b"\0" * 3_000_000), 0)])
    many = [(b"e%04d" % i, 0, 0, b"", 0) for i in range(1025)]
    count = raw_archive(many, [central_of(entry, i) for i, entry in enumerate(many)])
    # Within the ratio to its 3 MB, but beyond the absolute ceiling.
    big = (b"big.bin", 0, 0, random_bytes(3_000_000, 3), 3_000_000)
    small = deflated_entry(b"small.txt", b"small")
    ceiling = raw_archive([big, small], [central_of(big, 0), central_of(small, 1, 280_000_000)])
    return {"bomb.zip": bomb, "overlap.zip": overlap, "out_of_order.zip": out_of_order,
            "outside.zip": outside, "ratio.zip": ratio, "count.zip": count,
            "ceiling.zip": ceiling}


def lying_archive():
    """An entry whose directory says 1000 bytes while its stream inflates to a million."""
    lying = deflated_entry(b"lying.txt", b"\0" * 1_000_000)
    good = deflated_entry(b"good.txt", b"good")
    return raw_archive([lying, good], [central_of(lying, 0, 1000), central_of(good, 1)])


def most_entries_archive():
    many = [(b"e%04d" % i, 0, 0, b"", 0) for i in range(1024)]
    return raw_archive(many, [central_of(entry, i) for i, entry in enumerate(many)])


# Entry names the updater refuses; each archive holds a good entry first, then the refused one.
REFUSED_NAMES = ["../up.txt", "d/..", "d/alt:stream", "setdate.ini", "SETDATE.INI.",
                 "dir/../setdate.ini", "update.ini", "$del$.bat", "Talvoren.exe", "COM1.txt",
                 "nul", "/abs.txt", "a?.txt"]


def refused_name_archives():
    return {name.encode().hex() + ".zip": build([("good.txt", b"good", zipfile.ZIP_STORED),
                                                 (name, b"refused", zipfile.ZIP_STORED)])
            for name in REFUSED_NAMES}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    archives = valid_archives()
    archives.update(damaged_archives(archives["deflated.zip"]))
    archives["bad_entries.zip"] = bad_entries_archive()
    archives["lying.zip"] = lying_archive()
    archives["most_entries.zip"] = most_entries_archive()
    for name, data in archives.items():
        (out / name).write_bytes(data)
    for folder, group in (("bounds", bounds_archives()), ("refused_names", refused_name_archives())):
        (out / folder).mkdir(exist_ok=True)
        for name, data in group.items():
            (out / folder / name).write_bytes(data)
    # The contents too large to spell out in the test.
    expected = out / "expected"
    expected.mkdir(exist_ok=True)
    (expected / "big.bin").write_bytes(BIG_STORED)
    (expected / "big.txt").write_bytes(BIG_DEFLATED)


if __name__ == "__main__":
    main()
