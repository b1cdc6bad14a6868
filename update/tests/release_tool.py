#!/usr/bin/env python3
"""The publisher's signing steps for the updater's tests, written from the update channel's
formats: P-256 keys, release statements (role "release") and list signatures (role "list").

  release_tool.py keygen PEM                 a new private key; prints its public point (hex)
  release_tool.py pubkey PEM                 prints the public point of a key
  release_tool.py statement --key PEM --name N --version V --machine M FILE [--out SIG]
                                             FILE's statement (default FILE.sig)
  release_tool.py package --key PEM --version V --machine M --out ZIP [--name N] [--exe EXE]
                          [FILE...]          a release package: EXE as "Quorvane.tmp" with its
                                             statement, the FILEs, and ZIP.sig naming it N
  release_tool.py sign-list --key PEM LIST   LIST.sig: the raw list signature
"""

import argparse
import hashlib
import os
import sys
import zipfile

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature

TAGS = {"list": b"talvoren-list-v1\n", "release": b"talvoren-release-v1\n"}


def load(pem):
    with open(pem, "rb") as f:
        return serialization.load_pem_private_key(f.read(), password=None)


def public_hex(key):
    return key.public_key().public_bytes(serialization.Encoding.X962,
                                         serialization.PublicFormat.UncompressedPoint).hex()


def sign(key, role, content):
    """r || s over SHA-256(role tag || content)."""
    r, s = decode_dss_signature(key.sign(TAGS[role] + content, ec.ECDSA(hashes.SHA256())))
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def statement(key, name, version, machine, content, role="release"):
    text = (f"talvoren-release=1\r\nname={name}\r\nversion={version}\r\nmachine={machine}\r\n"
            f"bytes={len(content)}\r\nsha256={hashlib.sha256(content).hexdigest()}\r\n").encode()
    return text + b"signature=" + sign(key, role, text).hex().encode() + b"\r\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    keygen = commands.add_parser("keygen")
    keygen.add_argument("pem")
    pubkey = commands.add_parser("pubkey")
    pubkey.add_argument("pem")
    one = commands.add_parser("statement")
    one.add_argument("--key", required=True)
    one.add_argument("--name", required=True)
    one.add_argument("--version", required=True)
    one.add_argument("--machine", required=True)
    one.add_argument("--role", default="release", choices=TAGS)
    one.add_argument("--out")
    one.add_argument("file")
    package = commands.add_parser("package")
    package.add_argument("--key", required=True)
    package.add_argument("--version", required=True)
    package.add_argument("--machine", required=True)
    package.add_argument("--out", required=True)
    package.add_argument("--name", help="the package's listed name (default: the file's)")
    package.add_argument("--exe")
    package.add_argument("--exe-version", help="the executable's own statement, if other")
    package.add_argument("--role", default="release", choices=TAGS)
    package.add_argument("files", nargs="*")
    listing = commands.add_parser("sign-list")
    listing.add_argument("--key", required=True)
    listing.add_argument("list")
    args = parser.parse_args()

    if args.command == "keygen":
        key = ec.generate_private_key(ec.SECP256R1())
        write(args.pem, key.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))
        print(public_hex(key))
    elif args.command == "pubkey":
        print(public_hex(load(args.pem)))
    elif args.command == "statement":
        write(args.out or args.file + ".sig",
              statement(load(args.key), args.name, args.version, args.machine, read(args.file),
                        args.role))
    elif args.command == "package":
        key = load(args.key)
        with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED) as z:
            if args.exe:
                exe = read(args.exe)
                z.writestr("Quorvane.tmp", exe)
                z.writestr("Quorvane.tmp.sig",
                           statement(key, "Quorvane.tmp", args.exe_version or args.version,
                                     args.machine, exe, args.role))
            for path in args.files:
                z.write(path, os.path.basename(path))
        write(args.out + ".sig", statement(key, args.name or os.path.basename(args.out), args.version,
                                           args.machine, read(args.out), args.role))
    elif args.command == "sign-list":
        write(args.list + ".sig", sign(load(args.key), "list", read(args.list)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
