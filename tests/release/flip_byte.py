#!/usr/bin/env python3
"""flip_byte.py IN OUT: copies IN with one byte of its code inverted."""
import sys

data = bytearray(open(sys.argv[1], "rb").read())
data[4096] ^= 0xFF  # inside the first section, which the signature's hash covers
open(sys.argv[2], "wb").write(data)
