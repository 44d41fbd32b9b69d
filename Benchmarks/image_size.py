#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Prints an EFI image's size by section (virtual and raw) and its file size."""
import struct
import sys


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + opt_size
    for i in range(count):
        name, vsize, _, rawsize = struct.unpack_from("<8sIII", data, table + 40 * i)
        yield name.rstrip(b"\0").decode(), vsize, rawsize


def main(path):
    data = open(path, "rb").read()
    print("%-10s %10s %10s" % ("section", "virtual", "raw"))
    for name, vsize, rawsize in sections(data):
        print("%-10s %10d %10d" % (name, vsize, rawsize))
    print("%-10s %10s %10d  (%.1f KiB)" % ("file", "", len(data), len(data) / 1024))


if __name__ == "__main__":
    main(sys.argv[1])
