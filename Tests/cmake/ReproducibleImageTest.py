# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Two copies of the source tree at different paths, each configured with the
host preset, build the driver image and its firmware file byte for byte like
this tree's build: nothing in them depends on the checkout's path or the time
of the build. Only the image targets are built.

Usage: ReproducibleImageTest.py SOURCE_DIR IMAGE.efi IMAGE.ffs [unittest args]"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, IMAGE, FFS = (os.path.abspath(p) for p in sys.argv[1:4])
RELATIVE = [os.path.relpath(p, os.path.join(SOURCE, "build", "host")) for p in (IMAGE, FFS)]
SKIPPED = {"build", ".git"}


def copy_tree(destination):
    shutil.copytree(SOURCE, destination, ignore=lambda folder, names: [
        n for n in names if folder == SOURCE and n in SKIPPED])


def build(source):
    for command in (["cmake", "--preset", "host"],
                    ["cmake", "--build", "--preset", "host", "-j", "4",
                     "--target", "FlashUpdateScreenDxe", "FlashUpdateScreenDxeFfs"]):
        result = subprocess.run(command, cwd=source, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        if result.returncode:
            raise AssertionError("%s in %s failed:\n%s" % (" ".join(command), source, result.stdout.decode()))
    return [open(os.path.join(source, "build", "host", p), "rb").read() for p in RELATIVE]


class ReproducibleImageTest(unittest.TestCase):
    def test_copies_at_other_paths_build_the_same_bytes(self):
        expected = [open(p, "rb").read() for p in (IMAGE, FFS)]
        work = tempfile.mkdtemp(prefix="fus-repro-")
        try:
            # Different lengths and depths, so that no path can hide in padding.
            for place in ("a", os.path.join("a-much-longer-folder-name", "nested", "tree")):
                source = os.path.join(work, place)
                copy_tree(source)
                for name, built, wanted in zip(RELATIVE, build(source), expected):
                    with self.subTest(place=place, file=name):
                        self.assertEqual(len(built), len(wanted))
                        self.assertTrue(built == wanted, "%s differs from this tree's build" % name)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
