# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Scripts/debug-qemu.py on the real firmware: gdb, attached to QEMU with the
driver's DWARF side file at the address OVMF gave the image, stops in the
driver at the right source lines - after load (the Shell's unload runs the
driver's unload routine) and from the reset vector (the DXE core entering the
image while it dispatches it, and the driver entry after the start-up chain,
which made no boot script on a platform whose PCD database lacks its record).

Usage: DebugQemuTest.py SCRIPT BUILD_DIR [unittest args]"""
import os
import re
import subprocess
import sys
import unittest

SCRIPT, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])


def debug(*args):
    result = subprocess.run([sys.executable, SCRIPT, "--build", BUILD, "--batch"] + list(args),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return result.returncode, result.stdout.decode("utf-8", "replace")


class DebugOnQemuTest(unittest.TestCase):
    def test_breakpoint_after_load_hits_the_unload_routine(self):
        code, out = debug("--break", "DriverUnload", "--shell", "unload -n $HANDLE", "--gdb", "info registers rip")
        self.assertEqual(code, 0, out)
        base = int(re.search(r"image at 0x([0-9A-F]+)", out).group(1), 16)
        self.assertRegex(out, r"Breakpoint 1, \?DriverUnload@\S* \(ImageHandle=0x[0-9a-f]+\) at \S*/Driver/DriverEntry\.cpp:\d+")
        rip = int(re.search(r"^rip\s+0x([0-9a-f]+)", out, re.M).group(1), 16)
        self.assertTrue(base < rip < base + 0x100000, out)

    def test_breakpoint_from_reset_hits_the_image_entry_during_dispatch(self):
        code, out = debug("--from-reset", "--break", "ImageEntry", "--gdb", "info registers rip")
        self.assertEqual(code, 0, out)
        self.assertIn("Hardware assisted breakpoint 1", out)
        self.assertRegex(out, r"Breakpoint 1, ImageEntry \(ImageHandle=0x[0-9a-f]+, SystemTable=0x[0-9a-f]+\) "
                              r"at \S*/Driver/ImageEntry\.cpp:\d+")

    def test_without_the_record_entry_the_start_up_makes_no_boot_script(self):
        # OVMF's PCD database holds no boot-script record entry: a table of the
        # driver's own would be found by nobody and its lock-box saves would
        # collide with the platform's, so the start-up chain makes none and
        # arms no ready-to-lock notification.
        code, out = debug("--from-reset", "--break", "ImageEntry", "--break", "DriverEntry",
                          "--gdb", "continue", "--gdb", "fprint mScript.State",
                          "--gdb", "fprint mScript.DxeReadyToLockEvent")
        self.assertEqual(code, 0, out)
        stops = re.findall(r"^Breakpoint \d+, \S+", out, re.M)
        self.assertEqual(len(stops), 2, out)
        self.assertRegex(stops[1], r"Breakpoint 2, \?DriverEntry@")
        self.assertRegex(out, r"\$1 = \(BOOT_SCRIPT_STATE \*\) 0x0\b")
        self.assertRegex(out, r"\$2 = \(.*\) 0x0\b")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
