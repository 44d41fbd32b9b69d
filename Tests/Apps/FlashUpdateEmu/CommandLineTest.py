#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job's command line: exit statuses, the outcome lines and the
--print-screen dump, run the way scripts run it (no terminal)."""

import argparse
import os
import subprocess
import sys
import unittest

PROGRAM = None
SAMPLES = None


def run(*args):
    with open(os.devnull, "rb") as stdin:
        done = subprocess.run([PROGRAM, *args], stdin=stdin, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def sample(name):
    return os.path.join(SAMPLES, name)


class CommandLine(unittest.TestCase):
    def test_cancel_prints_the_outcome_and_then_the_screen(self):
        code, out, err = run("--keys=ESC,ENTER", "--print-screen")
        self.assertEqual(code, 1, err)
        self.assertIn("RunUpdateScreen: EFI_NOT_FOUND\n", out)
        rows = out.split("\n")
        self.assertEqual(rows[-1], "")  # the dump ends with its last row's newline
        screen = rows[-32:-1]
        self.assertTrue(all(len(row) == 100 for row in screen), [len(row) for row in screen])
        self.assertEqual(screen[5][8], "┌")
        self.assertEqual(screen[5][92], "┐")
        self.assertEqual(screen[23][8], "└")
        self.assertEqual(screen[6][42:59], "BIOS Flash Update")
        self.assertEqual(screen[15][10:25], "System:   Tavro")
        self.assertEqual(screen[21][43:51], "[Cancel]")
        self.assertNotIn("image offset", out)

    def test_smallest_mode_fills_the_console(self):
        code, out, err = run("--mode=85x20", "--keys=ESC,ENTER", "--print-screen")
        self.assertEqual(code, 1, err)
        screen = out.split("\n")[-21:-1]
        self.assertTrue(all(len(row) == 85 for row in screen))
        self.assertEqual(screen[0][0] + screen[0][84], "┌┐")
        self.assertEqual(screen[18][0] + screen[18][84], "└┘")
        self.assertEqual(screen[19].strip(), "")

    def test_confirmed_update_behind_other_data(self):
        size = os.path.getsize(sample("TavroUpdateAt0x200.bin"))
        code, out, err = run("--update-file=" + sample("TavroUpdateAt0x200.bin"), "--keys=ENTER,ENTER,y")
        self.assertEqual(code, 0, err)
        self.assertIn("RunUpdateScreen: EFI_SUCCESS\n", out)
        self.assertIn("image offset in file: 0x200\n", out)
        self.assertIn(f"image size: {size - 0x200} bytes\n", out)
        self.assertIn('option text: ""\n', out)

    def test_option_text_reaches_the_caller(self):
        keys = "ENTER,TAB,TAB,-,A,SPACE,/,x,ENTER,ENTER,Y"
        code, out, err = run("--update-file=" + sample("TavroUpdate.efi"), "--keys=" + keys, "--print-screen")
        self.assertEqual(code, 0, err)
        self.assertIn("image offset in file: 0x0\n", out)
        self.assertIn('option text: "-A /x"\n', out)
        screen = out.split("\n")[-32:-1]
        self.assertEqual(screen[9][46:54], "Warning!")  # the box stays up for the caller

    def test_selection_dialog_picks_a_sample_by_number(self):
        # The dialog lists the samples; 4 is the file without an image: refused.
        code, out, err = run("--keys=ENTER,4,ENTER,SPACE,ESC,ENTER", "--print-screen")
        self.assertEqual(code, 1, err)
        self.assertIn("RunUpdateScreen: EFI_NOT_FOUND\n", out)
        screen = out.split("\n")[-32:-1]
        self.assertEqual(screen[9][28:79].strip(), "")  # variables deleted: no file name

    def test_failing_selection(self):
        code, out, err = run("--select-fails", "--keys=ENTER,ESC,ENTER")
        self.assertEqual(code, 1, err)
        self.assertIn("RunUpdateScreen: EFI_NOT_FOUND\n", out)

    def test_keys_running_out(self):
        for keys in ("--keys=ENTER", "--keys="):
            with self.subTest(keys=keys):
                code, out, err = run(keys)
                self.assertEqual(code, 3)
                self.assertIn("ran out", err)

    def test_no_terminal_and_no_keys_does_not_hang(self):
        code, out, err = run()
        self.assertEqual(code, 0)
        self.assertIn("--keys", err)
        self.assertIn("unload: EFI_SUCCESS", out)  # the start-up and unload reports still come
        self.assertNotIn("RunUpdateScreen", out)

    def test_bad_command_lines(self):
        for args in (["--keys=FOO"], ["--keys=TAB,,,ENTER,"], ["--keys=TAB,Tab"], ["--mode=100"], ["--mode=90x30"], ["--mode=axb"],
                     ["--bogus"], ["--update-file=/nonexistent/file"], ["--update-file=" + SAMPLES],
                     ["--select-fails", "--update-file=" + sample("NoImage.bin")]):
            with self.subTest(args=args):
                code, out, err = run("--keys=ESC,ENTER", *args)
                self.assertEqual(code, 2, out)
                self.assertNotEqual(err.strip(), "")


class UnwritableReport(unittest.TestCase):
    def test_a_report_that_cannot_be_written_is_an_error(self):
        # What runs, and its status when the report can be written.
        runs = [(["--help"], 0), ([], 0), (["--keys=ESC,ENTER"], 1), (["--keys=ENTER"], 3),
                (["--sequence=load,unload"], 0),
                (["--update-file=" + sample("TavroUpdate.efi"), "--keys=ENTER,ENTER,y", "--print-screen"], 0)]
        for args, status in runs:
            for output in ("/dev/full", "closed"):
                with self.subTest(args=args, output=output):
                    with open(os.devnull, "rb") as stdin, open("/dev/full", "wb") as full:
                        done = subprocess.run([PROGRAM, *args], stdin=stdin, stdout=full, stderr=subprocess.PIPE,
                                              timeout=60, preexec_fn=(lambda: os.close(1)) if output == "closed"
                                              else None)
                    err = done.stderr.decode()
                    self.assertEqual(done.returncode, 2, err)
                    self.assertIn("flash-update-emu: the report could not be written to standard output", err)
                    self.assertEqual(run(*args)[0], status)


def main():
    global PROGRAM, SAMPLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--samples", required=True)
    args, rest = parser.parse_known_args()
    PROGRAM, SAMPLES = args.program, args.samples
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
