#!/usr/bin/env python3
"""Checks an unpacked release and its update package.

check_release.py FOLDER VERSION UPDATE_HOST REWRITING_HOST PUBLISHER_CERTIFICATE UPDATE_PACKAGE MACHINE
"""
import hashlib
import os
import re
import sys
import zipfile


def fail(message):
    sys.exit("FAIL: " + message)


def resource_string(exe, key):
    """A value of the version resource's string table: UTF-16 key, padding, UTF-16 value."""
    at = exe.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    rest = exe[at + 2 * (len(key) + 1):]
    start = 0
    while rest[start:start + 2] == b"\x00\x00":
        start += 2
    end = start
    while end < len(rest) and rest[end:end + 2] != b"\x00\x00":
        end += 2
    return rest[start:end].decode("utf-16-le")


def check_statement(statement, name, version, machine, content):
    """The release statement's fields, in their order with CR LF lines (its signature is the
    service's and the program's tests' business)."""
    expected = ("talvoren-release=1\r\nname=%s\r\nversion=%s\r\nmachine=%s\r\nbytes=%d\r\n"
                "sha256=%s\r\n" % (name, version, machine, len(content),
                                     hashlib.sha256(content).hexdigest())).encode("ascii")
    if not re.fullmatch(re.escape(expected) + rb"signature=[0-9a-f]{128}\r\n", statement):
        fail("the statement of %s reads %r" % (name, statement))


def main():
    folder, version, update_host, rewriting_host, publisher_certificate, package, machine = sys.argv[1:]

    names = sorted(os.listdir(folder))
    if names != ["Talvoren.exe", "UserGuide.txt", "setdate.ini"]:
        fail("the release holds %s" % names)

    settings = open(os.path.join(folder, "setdate.ini"), "rb").read()
    expected = ("[sys]\r\nonlyrRead=0\r\n[server]\r\nUpdateHost=%s\r\nRewritingServiceHost=%s\r\n"
                "PublisherCertificate=%s\r\n" % (update_host, rewriting_host, publisher_certificate))
    if settings != expected.encode("ascii"):
        fail("setdate.ini reads %r" % settings)
    print("ok: setdate.ini names the release's hosts and the publisher's keys by role, CR LF lines")

    guide = open(os.path.join(folder, "UserGuide.txt"), "rb").read()
    if not guide.startswith(b"\xef\xbb\xbf") or b"\n" in guide.replace(b"\r\n", b""):
        fail("the guide is not UTF-8 with a byte-order mark and CR LF lines")
    text = guide[3:].decode("utf-8")
    if ("Talvoren %s" % version) not in text or update_host not in text:
        fail("the guide does not name the version and the update host")
    for topic in ("保存", "setdate.ini", "签名"):
        if topic not in text:
            fail("the guide says nothing about %s" % topic)
    print("ok: the Chinese guide names the version, the settings and the signature check")

    exe = open(os.path.join(folder, "Talvoren.exe"), "rb").read()
    for key in ("FileVersion", "ProductVersion"):
        if resource_string(exe, key) != version:
            fail("the version resource's %s is %r, not %s" % (key, resource_string(exe, key), version))
    print("ok: the version resource reads %s" % version)

    if not os.path.exists(package + ".sig"):
        fail("no release statement beside the update package")
    check_statement(open(package + ".sig", "rb").read(), os.path.basename(package), version,
                    machine, open(package, "rb").read())
    with zipfile.ZipFile(package) as archive:
        if archive.read("Quorvane.tmp") != exe:
            fail("the update package's executable is not the released one")
        check_statement(archive.read("Quorvane.tmp.sig"), "Quorvane.tmp", version, machine, exe)
    print("ok: the update package %s carries the released executable, both stated as %s %s"
          % (os.path.basename(package), version, machine))


if __name__ == "__main__":
    main()
