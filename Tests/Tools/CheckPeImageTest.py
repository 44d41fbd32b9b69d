#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The image check refuses each hardening choice undone: the built driver
passes, and copies of it with one flag cleared or one permission added, or a
link map without the stack protector's runtime, fail with the reason.
Usage: CheckPeImageTest.py TOOLS_DIR IMAGE (IMAGE.map beside it)"""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(sys.argv[1], "CheckPeImage.py")
IMAGE = sys.argv[2]
MAP = IMAGE + ".map"


def section_flags_offset(data, name):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, opt_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + opt_size
    for i in range(count):
        if data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") == name:
            return table + 40 * i + 36
    raise KeyError(name)


def dll_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 70


def clear_dll(bit):
    def change(data):
        at = dll_offset(data)
        struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~bit)
    return change


def add_section_flag(name, bit):
    def change(data):
        at = section_flags_offset(data, name)
        struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] | bit)
    return change


def move_symbol(symbol):
    """The symbol somewhere else: nothing in the code calls it there."""
    def change(text):
        def moved(line):
            words = line.split()
            if len(words) > 2 and words[1] == symbol:
                return line.replace(words[2], "%016x" % (int(words[2], 16) + 1))
            return line
        return "\n".join(moved(line) for line in text.splitlines())
    return change


def drop_symbol(symbol):
    def change(text):
        return "\n".join(line for line in text.splitlines() if symbol not in line.split())
    return change


# (what is undone, change to the image, change to the map, expected reason)
CASES = [
    ("NX compatibility", clear_dll(0x0100), None, "NX_COMPAT not set"),
    ("relocatable base", clear_dll(0x0040), None, "DYNAMIC_BASE not set"),
    ("high-entropy base", clear_dll(0x0020), None, "HIGH_ENTROPY_VA not set"),
    ("code writable", add_section_flag(b".text", 0x80000000), None, ".text is both writable and executable"),
    ("data executable", add_section_flag(b".data", 0x20000000), None, ".data is both writable and executable"),
    ("no guard", None, drop_symbol("__security_cookie"), "no __security_cookie in the link map"),
    ("no check routine", None, drop_symbol("__security_check_cookie"), "no __security_check_cookie in the link map"),
    ("protector off", None, move_symbol("__security_check_cookie"), "no call of __security_check_cookie"),
]


class CheckPeImage(unittest.TestCase):
    def check(self, image, link_map):
        return subprocess.run([sys.executable, TOOL, "--subsystem", "11", "--map", link_map, image],
                              capture_output=True, text=True)

    def test_the_built_image_passes(self):
        run = self.check(IMAGE, MAP)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_each_choice_undone_fails(self):
        original = pathlib.Path(IMAGE).read_bytes()
        original_map = pathlib.Path(MAP).read_text(encoding="utf-8")
        for what, change_image, change_map, reason in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                data = bytearray(original)
                if change_image:
                    change_image(data)
                text = change_map(original_map) if change_map else original_map
                image, link_map = os.path.join(tmp, "t.efi"), os.path.join(tmp, "t.map")
                pathlib.Path(image).write_bytes(data)
                pathlib.Path(link_map).write_text(text, encoding="utf-8")
                run = self.check(image, link_map)
                self.assertEqual(run.returncode, 1, what)
                self.assertIn(reason, run.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
