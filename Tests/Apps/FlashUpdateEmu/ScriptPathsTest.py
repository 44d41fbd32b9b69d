#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""./flash-update run from another directory: the paths it is given, on the
command line or typed in the selection dialog, are taken from there; and runs
started side by side while a rebuild is due, which all give one run's output.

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


# A tree of the script's shape whose build takes seconds: the same presets,
# a library and the main job linked against it.
FAKE_TREE = {
    "Scripts/install-deps.sh": "#!/bin/sh\nexit 0\n",
    "CMakePresets.json": '{"version": 3, "configurePresets": [{"name": "host", "generator": "Ninja", '
                         '"binaryDir": "${sourceDir}/build/host", "cacheVariables": {"CMAKE_C_COMPILER": "clang"}}], '
                         '"buildPresets": [{"name": "host", "configurePreset": "host"}]}\n',
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.16)\nproject(Fake C)\n"
                      "add_subdirectory(Lib)\nadd_subdirectory(Apps/FlashUpdateEmu)\n",
    "Lib/CMakeLists.txt": "add_library(Common STATIC %s)\n" % " ".join("l%d.c" % i for i in range(8)),
    "Apps/FlashUpdateEmu/CMakeLists.txt": "add_executable(flash-update-emu main.c)\n"
                                          "target_link_libraries(flash-update-emu Common)\n",
    "Apps/FlashUpdateEmu/main.c": '#include <stdio.h>\nint l0(void);\n'
                                  'int main(int c, char **v) { printf("main job %d %s\\n", l0(), v[c - 1]); }\n',
    **{"Lib/l%d.c" % i: "int l%d(void) { return %d; }\n" % (i, i) for i in range(8)},
}


class SideBySide(unittest.TestCase):
    def test_runs_side_by_side_while_a_rebuild_is_due(self):
        with tempfile.TemporaryDirectory() as work:
            for name, text in FAKE_TREE.items():
                os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                with open(os.path.join(work, name), "w") as out:
                    out.write(text)
            os.chmod(os.path.join(work, "Scripts/install-deps.sh"), 0o755)
            script = os.path.join(work, "flash-update")
            shutil.copy(SCRIPT, script)
            self.assertEqual(subprocess.run([script, "x"], capture_output=True, timeout=300).returncode, 0)
            # A rebuild due (the main job, the library and the configuration), then none: a broken
            # build tree would still fail the second round.
            for touched in (["Apps/FlashUpdateEmu/main.c", "Lib/l3.c", "CMakeLists.txt"], []):
                for name in touched:
                    os.utime(os.path.join(work, name))
                runs = [subprocess.Popen([script, "x"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE) for _ in range(20)]
                results = [(run.wait(timeout=300), run.stdout.read(), run.stderr.read()) for run in runs]
                for code, out, err in results:
                    with self.subTest(touched=touched):
                        self.assertEqual((code, out), (0, b"main job 0 x\n"), err.decode()[-600:])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
