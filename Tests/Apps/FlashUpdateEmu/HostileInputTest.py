#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job given what a careless user or an attacker would give it:
paths that are not regular files, files far too large, modules that are not
modules, sizes the console does not have, typed paths in the selection dialog,
and a key script that runs out. Each answer is an exit status and a message,
never a crash or a stall.

Usage: HostileInputTest.py MAIN_JOB CHECK_UPDATE SAMPLES_DIR [unittest args]"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

MAIN_JOB, CHECK_UPDATE, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
# Far beyond any limit: reading it, or allocating room for it, cannot succeed.
HUGE = 1 << 40
LIMIT = 128 << 20

WORK = None


def path(name):
    return os.path.join(WORK.name, name)


def setUpModule():
    global WORK
    WORK = tempfile.TemporaryDirectory()
    os.mkdir(path("dir"))
    os.mkfifo(path("fifo"))
    with open(path("huge"), "wb") as out:
        out.truncate(HUGE)
    with open(path("not-a-module.so"), "wb") as out:
        out.write(b"#!/bin/sh\necho not a module\n")
    with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
        image = source.read()
    # Sparse files with the sample application at their very end.
    for name, size in (("over-limit.bin", 300 << 20), ("at-limit.bin", LIMIT)):
        with open(path(name), "wb") as out:
            out.truncate(size - len(image))
            out.seek(size - len(image))
            out.write(image)


def tearDownModule():
    WORK.cleanup()


def run(*args, program=None):
    with open(os.devnull, "rb") as stdin:
        done = subprocess.run([program or MAIN_JOB, *args], stdin=stdin, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def typed(text):
    """The keys that type text in the selection dialog."""
    return ",".join(text)


class CommandLine(unittest.TestCase):
    def test_hostile_paths_and_values_exit_2_with_a_message(self):
        cases = [
            # arguments, what stderr says
            (["--bvdt=" + path("dir")], r'--bvdt: cannot read ".*/dir": a directory, not a regular file'),
            (["--bvdt=" + path("fifo")], r'--bvdt: cannot read ".*/fifo": a FIFO, not a regular file'),
            (["--bvdt=/dev/zero"], r'--bvdt: cannot read "/dev/zero": a device, not a regular file'),
            (["--bvdt=" + path("huge")], r'--bvdt: ".*/huge" holds %d bytes; a BVDT is exactly 512' % HUGE),
            (["--driver=" + path("none.so")], r"--driver: cannot read .*/none.so: No such file or directory"),
            (["--driver=" + path("dir")], r"--driver: cannot read .*/dir: a directory, not a module"),
            (["--driver=" + path("fifo")], r"--driver: cannot read .*/fifo: not a regular file"),
            (["--driver=" + path("not-a-module.so")], r"--driver: .*/not-a-module.so is not a loadable module"),
            (["--update-file=" + path("fifo")], r'cannot read the update file ".*/fifo": a FIFO, not a regular file'),
            (["--update-file=" + path("huge")],
             r'the update file ".*/huge" holds %d bytes; the file selection delivers at most 128 MiB' % HUGE),
            (["--mode=99999x99999"], r"the console has no mode 99999x99999 \(it has 80x25, 80x50, 100x31, 85x20\)"),
            (["--mode=100x"], r"--mode takes COLUMNSxROWS, one of 80x25, 80x50, 100x31, 85x20"),
        ]
        # A writer blocked on the FIFO stays blocked: the FIFO is refused before it is opened.
        writer = subprocess.Popen(["sh", "-c", 'echo x > "$0"', path("fifo")])
        try:
            for args, message in cases:
                with self.subTest(args=args):
                    code, out, err = run("--keys=ENTER,ESC,ENTER", *args)
                    self.assertEqual(code, 2, err)
                    self.assertRegex(err, message)
                    self.assertNotIn("emulated platform:", err)  # no abort of the emulator
                    if "fifo" in args[0]:
                        self.assertRaises(subprocess.TimeoutExpired, writer.wait, timeout=0.5)
        finally:
            writer.kill()
            writer.wait()

    def test_help_states_the_update_file_limit(self):
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"--update-file PATH\s+.*at most 128 MiB")


class Delivery(unittest.TestCase):
    def test_both_programs_agree_on_what_can_be_delivered(self):
        # file, check-update's status, the main job's status after ENTER,ENTER,y
        for name, checked, delivered in (("over-limit.bin", 2, 2), ("at-limit.bin", 0, 0)):
            with self.subTest(name):
                code, out, err = run("--json", path(name), program=CHECK_UPDATE)
                self.assertEqual(code, checked, err)
                main, out_main, err_main = run("--update-file=" + path(name), "--keys=ENTER,ENTER,y")
                self.assertEqual(main, delivered, err_main)
                if checked == 0:
                    report = json.loads(out)
                    offset = int(re.search(r"image offset in file: (0x[0-9A-F]+)", out_main).group(1), 16)
                    self.assertEqual(offset, report["image"]["offset"])
                else:
                    self.assertIn("128 MiB", err)
                    self.assertIn("128 MiB", err_main)


class SelectionDialog(unittest.TestCase):
    def test_unreadable_typed_paths_are_named_and_the_screen_goes_on(self):
        cases = [
            ("dir", "Cannot read it: a directory, not a regular file"),
            ("fifo", "Cannot read it: a FIFO, not a regular file"),
            ("huge", "Cannot read it: larger than 128 MiB"),
            ("none.bin", "Cannot read it: No such file or directory"),
        ]
        # A sysfs attribute claims a page and yields a few bytes: the read ends, it does not loop.
        shorter = [f for f in ("/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled")
                   if os.path.isfile(f) and os.path.getsize(f) > len(open(f, "rb").read())]
        if shorter:
            cases.append((shorter[0], "Cannot read it: the file became shorter while it was read"))
        for name, complaint in cases:
            with self.subTest(name):
                # ENTER opens the dialog; the keys run out after the typed path's ENTER.
                keys = "--keys=ENTER," + typed(path(name)) + ",ENTER"
                code, out, err = run(keys, "--print-screen")
                self.assertEqual(code, 3, err)
                self.assertIn(complaint, out)
                self.assertIn("Select the update file", out)
                # ESC leaves the dialog, the selection fails; TAB, ENTER cancel the screen.
                code, out, err = run(keys + ",ESC,TAB,ENTER")
                self.assertEqual(code, 1, err)
                self.assertIn("RunUpdateScreen: EFI_NOT_FOUND", out)

    def test_a_readable_typed_path_is_delivered(self):
        sample = os.path.join(SAMPLES, "TavroUpdateAt0x200.bin")
        code, out, err = run("--keys=ENTER," + typed(sample) + ",ENTER,ENTER,y")
        self.assertEqual(code, 0, err)
        self.assertIn("image offset in file: 0x200", out)


class KeysRunningOut(unittest.TestCase):
    def test_the_console_is_printed_as_it_was_when_the_keys_ran_out(self):
        code, out, err = run("--update-file=" + os.path.join(SAMPLES, "TavroUpdate.efi"), "--keys=ENTER,ENTER",
                             "--print-screen")
        self.assertEqual(code, 3)
        self.assertIn("ran out", err)
        screen = out.split("\n")[-32:-1]
        self.assertTrue(all(len(row) == 100 for row in screen), [len(row) for row in screen])
        self.assertIn("Warning!", "\n".join(screen))  # the confirmation was waiting for Y or N


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
