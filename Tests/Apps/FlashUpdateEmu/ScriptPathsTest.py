#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""./flash-update run from another directory: the paths it is given, on the
command line or typed in the selection dialog, are taken from there.

Usage: ScriptPathsTest.py FLASH_UPDATE SAMPLES_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:3])


class ScriptPaths(unittest.TestCase):
    def test_relative_paths_from_where_it_runs(self):
        with tempfile.TemporaryDirectory() as work:
            os.mkdir(os.path.join(work, "files"))
            shutil.copy(os.path.join(SAMPLES, "TavroUpdateAt0x200.bin"), os.path.join(work, "files", "u.bin"))
            for args in (["--update-file=files/u.bin", "--keys=ENTER,ENTER,y"],
                         ["--keys=ENTER," + ",".join("files/u.bin") + ",ENTER,ENTER,y"]):
                with self.subTest(args=args):
                    done = subprocess.run([SCRIPT, *args], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=600)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    self.assertIn(b"image offset in file: 0x200\n", done.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
