#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The BVDT maker: field offsets, BCD bytes, the extension area, and the
arguments it refuses (exit status 2). Usage: MakeBvdtTest.py TOOLS_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(sys.argv[1], "Bvdt", "MakeBvdt.py")
BASE = ["--bios-version", "1.2", "--product", "P", "--ccb-version", "C", "--build-date", "2016-02-29",
        "--build-time", "23:59:58"]


class MakeBvdt(unittest.TestCase):
    def make(self, *extra):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "t.bin")
            run = subprocess.run([sys.executable, TOOL, *BASE, *extra, "--output", out], capture_output=True)
            data = open(out, "rb").read() if run.returncode == 0 else None
            return run.returncode, data

    def test_layout(self):
        code, t = self.make("--product-ex", "PX", "--release-date", "2026-04-02")
        self.assertEqual(code, 0)
        self.assertEqual(len(t), 512)
        self.assertEqual(t[0:6], b"$BVDT$")
        self.assertEqual(t[6:9], bytes([0x16, 0x02, 0x29]))
        self.assertEqual(t[10:13], bytes([0x23, 0x59, 0x58]))
        self.assertEqual(t[14:18], b"1.2\0")
        self.assertEqual(t[39:41], b"P\0")
        self.assertEqual(t[65:67], b"C\0")
        self.assertEqual(t[347:347 + 19], b"$PRODEXPX\0$RDATE\x26\x04\x02")

    def test_refused(self):
        for extra in (["--bios-version", "x" * 25], ["--product", "x" * 26], ["--build-date", "1999-12-31"],
                      ["--build-date", "2016-02-30"], ["--product", "T\u00e9"], ["--ccb-version-ex", "x" * 200]):
            with self.subTest(extra[0]):
                self.assertEqual(self.make(*extra)[0], 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
