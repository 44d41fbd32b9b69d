#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The string-package generator: the byte layout of what it emits for a small
source, and the sources it refuses. Usage: MakeStringPackagesTest.py TOOLS_DIR"""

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


def build(text):
    with tempfile.NamedTemporaryFile("w", suffix=".uni", delete=False, encoding="utf-8") as f:
        f.write(text)
    try:
        ids, languages = gen.parse(f.name)
        return ids, gen.package_array(languages)
    finally:
        os.unlink(f.name)


def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


class Layout(unittest.TestCase):
    def test_array_and_packages(self):
        ids, array = build(SOURCE)
        self.assertEqual(ids, {"STR_NAME": 1, "STR_A": 2, "STR_B": 3, "STR_C": 4})
        self.assertEqual(struct.unpack_from("<I", array)[0], len(array))
        offset, seen = 4, []
        while offset < len(array):
            word, hdr, info = struct.unpack_from("<III", array, offset)
            length, kind = word & 0xFFFFFF, word >> 24
            self.assertEqual(kind, 0x04)
            self.assertEqual((hdr, info), (52, 52))
            self.assertEqual(array[offset + 12:offset + 44], bytes(32))
            self.assertEqual(struct.unpack_from("<H", array, offset + 44)[0], 1)
            language = array[offset + 46:offset + 52]
            seen.append((language, array[offset + 52:offset + length]))
            offset += length
        self.assertEqual(offset, len(array))
        en = b"\x14" + ucs2("English") + b"\x14" + ucs2('A"q\\') + b"\x14" + ucs2("B") + b"\x14" + ucs2("C") + b"\0"
        # A package with gaps carries ASCII strings as SCSU (one byte each), others as UCS-2.
        fr = (b"\x14" + ucs2("Fran\u00e7ais") + b"\x21\x01\x00" + b"\x10" + b"Oui\0" + b"\x14" +
              ucs2("\uFFF1\u4e2d\uFFF0") + b"\0")
        self.assertEqual(seen, [(b"en-US\0", en), (b"fr-FR\0", fr)])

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
