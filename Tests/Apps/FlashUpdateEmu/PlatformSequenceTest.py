#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job on the platform variants (--platform) and with scripted
platform events (--sequence): the command line, each step's status line,
the start-up report's lines for what the driver could not do, the boot
script after the steps that changed it and the lock boxes after
ready-to-lock, and the exit statuses."""

import os
import re
import subprocess
import sys
import unittest

PROGRAM = None
VARIANTS = ["default", "no-pi", "pcd-unlisted", "pcd-cycling", "locked-early", "spi-stuck", "no-lpc", "ich10", "ich7",
            "pch7", "pch8", "pch100", "spi-locked", "vscc-locked"]


def run(*args):
    with open(os.devnull, "rb") as stdin:
        done = subprocess.run([PROGRAM, *args], stdin=stdin, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class PlatformOption(unittest.TestCase):
    def test_help_lists_every_variant_on_a_line_of_its_own(self):
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        for name in VARIANTS:
            self.assertRegex(out, r"\n +%s +\S" % re.escape(name))

    def test_bad_command_lines_exit_with_2(self):
        for args, message in [(["--platform=default,no-such-board"], "the platforms are " + ", ".join(VARIANTS)),
                              (["--sequence=load,reboot"], "unknown step \"reboot\"")]:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual(code, 2, out)
                self.assertIn(message, err)
                self.assertNotIn("load:", out)

    def test_each_variant_names_what_the_driver_could_not_do(self):
        expected = {
            "default": [],
            "no-pi": ["identify the flash part (no PCD protocols", "record the S3 boot script (no PCD database"],
            "pcd-unlisted": ["identify the flash part (the PCD database did not list the candidates: EFI_UNSUPPORTED)"],
            "pcd-cycling": [],
            "locked-early": ["record the S3 boot script (the table was closed before the driver's entries"],
            "spi-stuck": ["identify the flash part (no candidate answered its probe)"],
            "no-lpc": ["identify the flash part (no LPC bridge", "publish the TSC frequency"],
            "ich10": [],
            "ich7": ["identify the flash part (no SPI controller to probe the SPI candidates with",
                     "set up the SPI controller (LPC bridge 8086:27B8, its SPI block is at RCBA + 0x3020, in another "
                     "layout: EFI_UNSUPPORTED)"],
            "pch7": [],
            "pch8": [],
            "pch100": ["identify the flash part (no SPI controller to probe the SPI candidates with",
                       "set up the SPI controller (LPC bridge 8086:A145, no root-complex block, its SPI controller is "
                       "PCI 0:31.5: EFI_UNSUPPORTED)"],
            "spi-locked": ["program the SPI opcode menu (locked down by the platform, FLOCKDN"],
            "vscc-locked": ["program the SPI component capabilities (locked by the platform, LVSCC VCL"],
        }
        for name, lines in expected.items():
            with self.subTest(platform=name):
                code, out, err = run("--platform=" + name, "--sequence=load,unload")
                self.assertEqual(code, 0, out + err)
                self.assertIn("load: EFI_SUCCESS\n", out)
                self.assertIn("unload: EFI_SUCCESS\n", out)
                reported = [line[len("could not: "):] for line in out.splitlines() if line.startswith("could not: ")]
                self.assertEqual(len(reported), len(lines), out)
                for line, start in zip(reported, lines):
                    self.assertTrue(line.startswith(start), line)

    def test_variants_combine(self):
        code, out, _ = run("--platform=locked-early,no-lpc", "--sequence=load,ready-to-lock")
        self.assertEqual(code, 1, out)
        self.assertIn("ready-to-lock: EFI_ALREADY_STARTED (the protocol is installed already)\n", out)
        self.assertIn("could not: publish the TSC frequency", out)

    def test_a_locked_controller_keeps_the_platforms_menu_out_of_the_boot_script(self):
        # 8-series field widths with both locks: the part is still found by the platform's read-ID entry, and
        # only the status and control register is recorded.
        code, out, _ = run("--platform=pch8,spi-locked,vscc-locked", "--sequence=load", "--print-boot-script")
        self.assertEqual(code, 0, out)
        self.assertIn("flash part: W25Q64FV (Winbond), type 3 (SPI), ID 0x001740EF, 8 MiB", out)
        self.assertIn("could not: program the SPI opcode menu", out)
        self.assertIn("could not: program the SPI component capabilities", out)
        self.assertEqual(re.findall(r"address (0x[0-9A-F]+)", out), ["0x4E003890"])


class Sequence(unittest.TestCase):
    def test_a_step_that_makes_no_sense_is_reported_and_the_run_goes_on(self):
        ended = ("EFI_UNSUPPORTED", " (boot services have ended)")
        cases = [
            # steps, (status, note) of each
            ("unload,screen,load,exit-boot-services,exit-boot-services",
             [("EFI_NOT_STARTED", " (nothing is loaded)"), ("EFI_NOT_STARTED", " (nothing is loaded)"),
              ("EFI_SUCCESS", ""), ("EFI_SUCCESS", ""),
              ("EFI_ALREADY_STARTED", " (boot services have ended already)")]),
            # After ExitBootServices no step that needs boot services runs.
            ("exit-boot-services,load,screen", [("EFI_SUCCESS", ""), ended, ended]),
            ("load,exit-boot-services,unload,ready-to-lock,screen,load",
             [("EFI_SUCCESS", ""), ("EFI_SUCCESS", ""), ended, ended, ended, ended]),
        ]
        for sequence, expected in cases:
            with self.subTest(sequence=sequence):
                code, out, _ = run("--sequence=" + sequence, "--keys=ESC,ENTER")
                self.assertEqual(code, 1, out)
                steps = re.findall(r"^(load|unload|screen|ready-to-lock|exit-boot-services): (\S+)(.*)$", out, re.M)
                self.assertEqual([s for s, _, _ in steps], sequence.split(","), out)
                self.assertEqual([(st, note) for _, st, note in steps], expected, out)
                self.assertNotIn("RunUpdateScreen:", out)  # no screen step could run

    def test_screen_step_runs_the_update_screen(self):
        code, out, _ = run("--sequence=load,screen,unload", "--keys=ESC,ENTER")
        self.assertEqual(code, 1, out)
        self.assertIn("RunUpdateScreen: EFI_NOT_FOUND\n", out)
        self.assertIn("screen: EFI_NOT_FOUND\n", out)
        self.assertIn("unload: EFI_SUCCESS\n", out)

    def test_reload_before_ready_to_lock_still_closes_and_saves_the_script(self):
        code, out, _ = run("--sequence=load,unload,load,ready-to-lock", "--print-boot-script")
        self.assertEqual(code, 0, out)
        reports = re.findall(r"^boot script after (\S+):$", out, re.M)
        # Each load records the six SPI registers; the unload changes nothing.
        self.assertEqual(reports, ["load", "load", "ready-to-lock"])
        closed = out[out.index("boot script after ready-to-lock:"):]
        self.assertIn("(closed and locked, 289 bytes recorded", closed)
        boxes = closed[closed.index("lock boxes after ready-to-lock:"):]
        table = re.search(r"^  offset 0 opcode 0x00AA", closed, re.M)
        self.assertIsNotNone(table)
        self.assertRegex(boxes, r"script: 292 bytes from (0x[0-9A-F]+), restore in place: the closed table byte for byte "
                                r"\(14 entries\)\n")
        self.assertRegex(boxes, r"copy: 292 bytes from 0x[0-9A-F]+: the closed table byte for byte \(14 entries\)\n")
        base = re.search(r"script: 292 bytes from (0x[0-9A-F]+)", boxes).group(1)
        self.assertRegex(boxes, r"address: 8 bytes from 0x[0-9A-F]+, restore in place: the table's address %s\n" % base)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
