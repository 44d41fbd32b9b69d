#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Builds an HII string package array from a .uni-style string source.

Source format, one entry a line (blank lines and // comments are skipped):

    #string STR_NAME #language en-US "text"

String IDs are numbered from 1 in the order names first appear; string 1 of
every language must be that language's own name. Text is UTF-8 and must stay
within UCS-2; escapes: \\n \\r \\t \\" \\\\ \\uXXXX, \\wide (U+FFF1) and
\\narrow (U+FFF0).

The array: a 32-bit little-endian total length (these 4 bytes included), then
one string package per language in order of first appearance, each with an
all-zero language window, LanguageName = 1 and the blocks SIBT_STRING_SCSU,
SIBT_STRING_UCS2, SIBT_SKIP2 (for IDs the language lacks) and SIBT_END.
Strings of Latin-1 text (U+0020-U+00FF, tab, line feed and carriage return)
are SCSU blocks in SCSU's initial state, where each such character is one
byte, its own code (0x80 up through the initial window at U+0080); the others
are UCS-2. The driver widens the SCSU blocks to UCS-2 as it builds the list it
publishes, so databases receive what --ucs2 writes: every string UCS-2."""

import argparse
import re
import struct
import sys

PACKAGE_TYPE_STRINGS = 0x04
SIBT_END = 0x00
SIBT_STRING_SCSU = 0x10
SIBT_STRING_UCS2 = 0x14
SIBT_SKIP2 = 0x21
FIXED_HEADER = 46  # package header, HdrSize, StringInfoOffset, window, LanguageName
MAX_PACKAGE = (1 << 24) - 1

ENTRY = re.compile(r'^#string\s+([A-Za-z_][A-Za-z0-9_]*)\s+#language\s+([A-Za-z0-9-]+)\s+"((?:[^"\\]|\\.)*)"\s*$')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


class SourceError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        rest = text[i + 1:]
        if rest.startswith("wide"):
            out.append("\uFFF1")
            i += 5
        elif rest.startswith("narrow"):
            out.append("\uFFF0")
            i += 7
        elif rest[:1] == "u" and re.match(r"u[0-9A-Fa-f]{4}", rest):
            out.append(chr(int(rest[1:5], 16)))
            i += 6
        elif rest[:1] in ESCAPES:
            out.append(ESCAPES[rest[0]])
            i += 2
        else:
            raise SourceError(f"{where}: unknown escape \\{rest[:1]}")
    value = "".join(out)
    for ch in value:
        if ord(ch) > 0xFFFF or ord(ch) == 0 or 0xD800 <= ord(ch) <= 0xDFFF:
            raise SourceError(f"{where}: character U+{ord(ch):04X} is not a UCS-2 character")
    return value


def parse(path):
    ids = {}        # name -> string ID
    languages = {}  # language -> {id: text}, both in order of first appearance
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            where = f"{path}:{number}"
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            match = ENTRY.match(line)
            if not match:
                raise SourceError(f"{where}: expected #string NAME #language LANG \"text\"")
            name, language, text = match.groups()
            string_id = ids.setdefault(name, len(ids) + 1)
            strings = languages.setdefault(language, {})
            if string_id in strings:
                raise SourceError(f"{where}: {name} is defined twice for {language}")
            strings[string_id] = unescape(text, where)
    if not languages:
        raise SourceError(f"{path}: no strings")
    if ids and min(ids.values()) != 1:
        raise SourceError(f"{path}: no string 1")
    for language, strings in languages.items():
        if 1 not in strings:
            raise SourceError(f"{path}: {language} has no string 1 (its own name)")
    return ids, languages


def one_byte_text(text):
    # The bytes SCSU's initial state reads as their own character: no tags.
    return all(ord(ch) >= 0x20 and ord(ch) <= 0xFF or ch in "\t\n\r" for ch in text)


def string_blocks(strings, ucs2_only=False):
    blocks = bytearray()
    skipped = 0
    for string_id in range(1, max(strings) + 1):
        if string_id not in strings:
            skipped += 1
            continue
        while skipped:
            run = min(skipped, 0xFFFF)
            blocks += struct.pack("<BH", SIBT_SKIP2, run)
            skipped -= run
        text = strings[string_id]
        if not ucs2_only and one_byte_text(text):
            blocks.append(SIBT_STRING_SCSU)
            blocks += text.encode("latin-1") + b"\0"
        else:
            blocks.append(SIBT_STRING_UCS2)
            blocks += text.encode("utf-16-le") + b"\0\0"
    blocks.append(SIBT_END)
    return bytes(blocks)


def string_package(language, strings, ucs2_only=False):
    tag = language.encode("ascii") + b"\0"
    header_size = FIXED_HEADER + len(tag)
    # The bound holds for the package the driver widens to UCS-2, too.
    if header_size + len(string_blocks(strings, True)) > MAX_PACKAGE:
        raise SourceError(f"the {language} package is larger than a package can be")
    blocks = string_blocks(strings, ucs2_only)
    length = header_size + len(blocks)
    header = struct.pack("<III", length | (PACKAGE_TYPE_STRINGS << 24), header_size, header_size)
    header += bytes(32) + struct.pack("<H", 1) + tag
    return header + blocks


def package_array(languages, ucs2_only=False):
    body = b"".join(string_package(language, strings, ucs2_only) for language, strings in languages.items())
    return struct.pack("<I", 4 + len(body)) + body


def cpp_source(array, symbol, source_name):
    lines = [
        f"// Generated from {source_name} by Tools/StringPackages/MakeStringPackages.py; do not edit.",
        '#include "Uefi/UefiBaseType.h"',
        "",
        f"extern const UINT8 {symbol}[{len(array)}];",
        f"const UINT8 {symbol}[{len(array)}] = {{",
    ]
    for start in range(0, len(array), 16):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in array[start:start + 16]))
    lines += ["};", ""]
    return "\n".join(lines)


def id_header(ids, symbol, size, source_name):
    lines = [
        f"// String IDs of {source_name}, generated by Tools/StringPackages/MakeStringPackages.py; do not edit.",
        "#pragma once",
        "",
        '#include "Uefi/UefiHii.h"',
        "",
        f"extern const UINT8 {symbol}[{size}];",
        "",
    ]
    lines += [f"inline constexpr EFI_STRING_ID {name} = {value};" for name, value in ids.items()]
    lines.append("")
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source")
    parser.add_argument("--symbol", required=True, help="name of the array in the C++ source")
    parser.add_argument("--cpp", help="C++ source with the array")
    parser.add_argument("--header", help="C++ header with the string IDs")
    parser.add_argument("--bin", help="the array as raw bytes")
    parser.add_argument("--ucs2", action="store_true", help="every string UCS-2, as the driver publishes the array")
    args = parser.parse_args(argv)
    try:
        ids, languages = parse(args.source)
        array = package_array(languages, args.ucs2)
    except (SourceError, UnicodeDecodeError) as error:
        print(f"MakeStringPackages: {error}", file=sys.stderr)
        return 1
    source_name = args.source.replace("\\", "/").split("/")[-1]
    if args.cpp:
        with open(args.cpp, "w", encoding="ascii") as out:
            out.write(cpp_source(array, args.symbol, source_name))
    if args.header:
        with open(args.header, "w", encoding="ascii") as out:
            out.write(id_header(ids, args.symbol, len(array), source_name))
    if args.bin:
        with open(args.bin, "wb") as out:
            out.write(array)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
