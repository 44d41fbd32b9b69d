#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The string-package generator: the byte layout of what it emits for a small
source, one byte per character where it can and all UCS-2 with --ucs2, and
the sources it refuses. Usage: MakeStringPackagesTest.py TOOLS_DIR"""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[1], "StringPackages"))
import MakeStringPackages as gen  # noqa: E402

SOURCE = """// a comment
#string STR_NAME  #language en-US "English"
#string STR_A     #language en-US "A\\"q\\\\"
#string STR_B     #language en-US "B"
#string STR_C     #language en-US "C"
#string STR_NAME  #language fr-FR "Fran\u00e7ais"
#string STR_B     #language fr-FR "Oui"
#string STR_C     #language fr-FR "\\wide\u4e2d\\narrow"
"""


def build(text, ucs2_only=False):
    with tempfile.NamedTemporaryFile("w", suffix=".uni", delete=False, encoding="utf-8") as f:
        f.write(text)
    try:
        ids, languages = gen.parse(f.name)
        return ids, gen.package_array(languages, ucs2_only)
    finally:
        os.unlink(f.name)


def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


def packages(array):
    """[(language tag, blocks)] of an array, its headers checked on the way."""
    offset, seen = 4, []
    while offset < len(array):
        word, hdr, info = struct.unpack_from("<III", array, offset)
        length, kind = word & 0xFFFFFF, word >> 24
        assert kind == 0x04 and (hdr, info) == (52, 52), (kind, hdr, info)
        assert array[offset + 12:offset + 44] == bytes(32)
        assert struct.unpack_from("<H", array, offset + 44)[0] == 1
        seen.append((array[offset + 46:offset + 52], array[offset + 52:offset + length]))
        offset += length
    assert offset == len(array) == struct.unpack_from("<I", array)[0]
    return seen


class Layout(unittest.TestCase):
    def test_array_and_packages(self):
        ids, array = build(SOURCE)
        self.assertEqual(ids, {"STR_NAME": 1, "STR_A": 2, "STR_B": 3, "STR_C": 4})
        # Latin-1 text is SCSU, one byte a character (0x80 up through SCSU's
        # initial window at U+0080); anything beyond Latin-1 is UCS-2.
        en = b"\x10English\0" + b'\x10A"q\\\0' + b"\x10B\0" + b"\x10C\0" + b"\0"
        fr = (b"\x10Fran\xe7ais\0" + b"\x21\x01\x00" + b"\x10Oui\0" + b"\x14" + ucs2("\uFFF1\u4e2d\uFFF0") + b"\0")
        self.assertEqual(packages(array), [(b"en-US\0", en), (b"fr-FR\0", fr)])
        # What the driver publishes: the same strings, every one UCS-2.
        _, wide = build(SOURCE, ucs2_only=True)
        en = b"\x14" + ucs2("English") + b"\x14" + ucs2('A"q\\') + b"\x14" + ucs2("B") + b"\x14" + ucs2("C") + b"\0"
        fr = (b"\x14" + ucs2("Fran\u00e7ais") + b"\x21\x01\x00" + b"\x14" + ucs2("Oui") + b"\x14" +
              ucs2("\uFFF1\u4e2d\uFFF0") + b"\0")
        self.assertEqual(packages(wide), [(b"en-US\0", en), (b"fr-FR\0", fr)])

    def test_one_byte_only_where_scsu_reads_the_byte_as_itself(self):
        # SCSU's initial state reads 0x01-0x08, 0x0B, 0x0C and 0x0E-0x1F as tags.
        cases = {
            "tab, line feed, carriage return": ("\\t\\n\\r", True),
            "DEL and the top of Latin-1": ("\\u007F\\u00FF", True),
            "a C1 control": ("\\u0085", True),
            "a tag byte": ("a\\u0001", False),
            "just past Latin-1": ("\\u0100", False),
            "a glyph-width control": ("\\wideA", False),
        }
        for what, (text, one_byte) in cases.items():
            with self.subTest(what):
                _, array = build('#string STR_NAME #language en-US "%s"\n' % text)
                self.assertEqual(packages(array)[0][1][0], 0x10 if one_byte else 0x14)

    def test_refused_sources(self):
        bad = {
            "no string 1 in a language": '#string STR_NAME #language en-US "E"\n#string STR_X #language fr-FR "x"\n',
            "defined twice": '#string STR_NAME #language en-US "E"\n#string STR_NAME #language en-US "F"\n',
            "unknown escape": '#string STR_NAME #language en-US "\\q"\n',
            "beyond UCS-2": '#string STR_NAME #language en-US "\U0001F600"\n',
            "not an entry": '#string STR_NAME en-US "E"\n',
            "unterminated text": '#string STR_NAME #language en-US "E\n',
            "empty": "// nothing\n",
        }
        for what, text in bad.items():
            with self.subTest(what):
                with self.assertRaises(gen.SourceError):
                    build(text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
