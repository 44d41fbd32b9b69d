#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Fails unless a file is a PE32+ x86-64 EFI image of the given subsystem that
firmware can relocate and that imports nothing."""
import argparse
import struct
import sys


def check(path, subsystem):
    data = open(path, "rb").read()
    errors = []
    if data[:2] != b"MZ":
        return ["no MZ header"]
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return ["no PE signature"]
    machine, nsections, _, _, _, opt_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if machine != 0x8664:
        errors.append("machine 0x%04X, not x86-64" % machine)
    if magic != 0x20B:
        errors.append("optional-header magic 0x%03X, not PE32+" % magic)
        return errors
    if characteristics & 0x0001:
        errors.append("relocations stripped")
    sub = struct.unpack_from("<H", data, opt + 68)[0]
    if sub != subsystem:
        errors.append("subsystem %d, expected %d" % (sub, subsystem))
    ndirs = struct.unpack_from("<I", data, opt + 108)[0]
    dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
    if ndirs > 1 and dirs[1][1] != 0:
        errors.append("image has an import table")
    if ndirs <= 5 or dirs[5][1] == 0:
        errors.append("no base-relocation table")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--subsystem", type=int, required=True)
    parser.add_argument("image")
    args = parser.parse_args()
    errors = check(args.image, args.subsystem)
    for e in errors:
        print("%s: %s" % (args.image, e), file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
