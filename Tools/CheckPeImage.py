#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Fails unless a file is a PE32+ x86-64 EFI image of the given subsystem that
firmware can relocate, that imports nothing, and that carries the hardening of
docs/security.md: NX compatibility and a relocatable base declared, no section
both writable and executable, code never writable, sections page-aligned, and
(given the link map) the stack protector's guard and check routine inside and
the check routine called from the code."""
import argparse
import re
import struct
import sys

DLL_HIGH_ENTROPY_VA = 0x0020
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
SCN_CNT_CODE = 0x00000020
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
PAGE = 0x1000
STACK_PROTECTOR_SYMBOLS = ("__security_cookie", "__security_check_cookie")


def check(path, subsystem, map_path=None, protected_frames=True):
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
    section_alignment = struct.unpack_from("<I", data, opt + 32)[0]
    sub, dll = struct.unpack_from("<HH", data, opt + 68)
    if sub != subsystem:
        errors.append("subsystem %d, expected %d" % (sub, subsystem))
    for flag, name in ((DLL_NX_COMPAT, "NX_COMPAT"), (DLL_DYNAMIC_BASE, "DYNAMIC_BASE"),
                       (DLL_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA")):
        if not dll & flag:
            errors.append("DLL characteristic %s not set" % name)
    if section_alignment < PAGE or section_alignment % PAGE:
        errors.append("section alignment 0x%X: the firmware cannot protect sections page by page" % section_alignment)
    ndirs = struct.unpack_from("<I", data, opt + 108)[0]
    dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
    if ndirs > 1 and dirs[1][1] != 0:
        errors.append("image has an import table")
    if ndirs <= 5 or dirs[5][1] == 0:
        errors.append("no base-relocation table")
    image_base = struct.unpack_from("<Q", data, opt + 24)[0]
    table = opt + opt_size
    code = None
    for i in range(nsections):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii", "replace")
        address = struct.unpack_from("<I", data, table + 40 * i + 12)[0]
        raw_size, raw_at = struct.unpack_from("<II", data, table + 40 * i + 16)
        flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
        if name == ".text":
            code = (address, data[raw_at:raw_at + raw_size])
        if flags & SCN_MEM_WRITE and flags & (SCN_MEM_EXECUTE | SCN_CNT_CODE):
            errors.append("section %s is both writable and executable" % name)
        if address % PAGE:
            errors.append("section %s starts at 0x%X, not on a page" % (name, address))
    if map_path is not None:
        with open(map_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        addresses = {}
        for symbol in STACK_PROTECTOR_SYMBOLS:
            found = re.search(r"^\s*[0-9a-fA-F]+:[0-9a-fA-F]+\s+%s\s+([0-9a-fA-F]+)\s" % re.escape(symbol), text, re.M)
            if not found:
                errors.append("no %s in the link map: the stack protector's runtime is missing" % symbol)
            else:
                addresses[symbol] = int(found.group(1), 16) - image_base
        check = addresses.get("__security_check_cookie")
        if protected_frames and check is not None and code is not None and protected_calls(code, check) == 0:
            errors.append("no call of __security_check_cookie in .text: the stack protector is off")
    return errors


def protected_calls(code, target):
    """Near calls (E8 rel32) in the code section that land on target (an RVA)."""
    address, raw = code
    calls = 0
    at = raw.find(b"\xE8")
    while 0 <= at <= len(raw) - 5:
        if address + at + 5 + struct.unpack_from("<i", raw, at + 1)[0] == target:
            calls += 1
        at = raw.find(b"\xE8", at + 1)
    return calls


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--subsystem", type=int, required=True)
    parser.add_argument("--map", help="the linker's map file, to check the stack protector's runtime")
    parser.add_argument("--no-protected-frames", action="store_true",
                        help="the image has no function the protector instruments: do not look for its calls")
    parser.add_argument("image")
    args = parser.parse_args()
    errors = check(args.image, args.subsystem, args.map, not args.no_protected_frames)
    for e in errors:
        print("%s: %s" % (args.image, e), file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
