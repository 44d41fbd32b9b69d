# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check-update on the sample update files and on bad command lines: exit
status, the image as the caller receives it, the identity shown, warnings, and
the JSON form of the same; and, for each sample, the same answers from the
screen itself, run by the main job on the emulated platform.

Usage: CheckUpdateCliTest.py CHECK_UPDATE SAMPLES_DIR MAIN_JOB [unittest args]"""
import re
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK_UPDATE, SAMPLES, MAIN_JOB = (os.path.abspath(p) for p in sys.argv[1:4])


def run(*args):
    result = subprocess.run([CHECK_UPDATE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


class SampleFilesTest(unittest.TestCase):
    CASES = [
        # file, exit status, image offset (None: refused), warning codes
        ("TavroUpdate.efi", 0, 0, []),
        ("TavroUpdateAt0x200.bin", 0, 0x200, ["image-not-at-start"]),
        ("TavroDriver.efi", 1, None, ["efi-driver"]),
        ("NoImage.bin", 1, None, []),
    ]

    def test_json_for_each_sample(self):
        for name, status, offset, warnings in self.CASES:
            with self.subTest(name):
                path = os.path.join(SAMPLES, name)
                code, out, err = run("--json", path)
                self.assertEqual(code, status, err)
                report = json.loads(out)
                self.assertEqual(report["file"], path)
                self.assertEqual(report["fileSize"], os.path.getsize(path))
                self.assertEqual(report["accepted"], offset is not None)
                self.assertEqual([w["code"] for w in report["warnings"]], warnings)
                if offset is None:
                    self.assertIsNone(report["image"])
                    self.assertIsNone(report["identity"])
                    continue
                self.assertEqual(report["image"], {"offset": offset, "size": os.path.getsize(path) - offset})
                with open(path, "rb") as source:
                    self.assertEqual(source.read()[offset:offset + 2], b"MZ")
                self.assertEqual((report["identity"]["productName"], report["identity"]["biosVersion"]),
                                 ("Tavro", "11.17"))
                self.assertGreater(report["identity"]["bvdtOffset"], offset)

    def test_text_tells_the_same(self):
        code, out, _ = run(os.path.join(SAMPLES, "TavroUpdateAt0x200.bin"))
        self.assertEqual(code, 0)
        self.assertIn("accepted by the update screen", out)
        self.assertIn("at offset 0x200 (512) of the file; the caller receives %d bytes at the start of the "
                      "delivered buffer" % (os.path.getsize(os.path.join(SAMPLES, "TavroUpdateAt0x200.bin")) - 0x200),
                      out)
        self.assertIn('product name: "Tavro"', out)
        self.assertIn('BIOS version: "11.17"', out)
        code, out, _ = run(os.path.join(SAMPLES, "TavroDriver.efi"))
        self.assertEqual(code, 1)
        self.assertIn("refused", out)
        self.assertIn("EFI boot-service driver", out)


def main_job(path, keys):
    result = subprocess.run([MAIN_JOB, "--update-file=" + path, "--keys=" + keys, "--console-mode", "2",
                             "--print-screen"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return result.returncode, result.stdout.decode("utf-8", "replace")


class AgreesWithTheScreenTest(unittest.TestCase):
    def test_acceptance_image_and_identity_as_the_screen_gives_them(self):
        for name, _, offset, _ in SampleFilesTest.CASES:
            with self.subTest(name):
                path = os.path.join(SAMPLES, name)
                report = json.loads(run("--json", path)[1])
                # ENTER selects the file; on an accepted one ENTER again opens the dialog and y confirms.
                code, out = main_job(path, "ENTER,ENTER,y")
                if offset is None:
                    self.assertNotIn("RunUpdateScreen: EFI_SUCCESS", out)
                    self.assertFalse(report["accepted"])
                    continue
                self.assertEqual(code, 0, out)
                self.assertEqual(int(re.search(r"image offset in file: (0x[0-9A-Fa-f]+)", out).group(1), 16),
                                 report["image"]["offset"])
                self.assertEqual(int(re.search(r"image size: (\d+) bytes", out).group(1)), report["image"]["size"])
                # ENTER selects, TAB moves to Cancel, ENTER cancels: the update block stays on the screen.
                code, out = main_job(path, "ENTER,TAB,ENTER")
                shown = [re.sub(r"\s*\u2502.*$", "", line.split(label, 1)[1]).rstrip()
                         for label in ("System:   ", "Revision: ") for line in out.splitlines() if label in line]
                # The update's block comes first on the screen, the flash BIOS's second.
                self.assertEqual((shown[0], shown[2]), (report["identity"]["productName"],
                                                        report["identity"]["biosVersion"]), out)


class CommandLineTest(unittest.TestCase):
    def test_unusable_requests_exit_2_with_a_message(self):
        with tempfile.TemporaryDirectory() as work:
            sample = os.path.join(SAMPLES, "TavroUpdate.efi")
            cases = [
                ("no file", [], "exactly one file"),
                ("two files", [sample, sample], "exactly one file"),
                ("unknown option", ["--yaml", sample], "unknown option --yaml"),
                ("missing file", [os.path.join(work, "none.bin")], "cannot open"),
                ("a directory", [work], "cannot read"),
            ]
            for what, args, message in cases:
                with self.subTest(what):
                    code, out, err = run(*args)
                    self.assertEqual(code, 2)
                    self.assertEqual(out, "")
                    self.assertIn(message, err)

    def test_json_names_every_file_name_recoverably(self):
        # Bytes that are not UTF-8 come back through os.fsencode, as Python names such files.
        names = [b"\xff.efi", b"caf\xc3\xa9.efi", b"\xf0\x9f\x98\x80.efi", b"\xed\xa0\x80.efi", b"\xc0\xaf.efi",
                 b"\xe2\x82.efi", b'q"uote\\back\x01.efi']
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            image = source.read()
        with tempfile.TemporaryDirectory() as work:
            for name in names:
                with self.subTest(name=name):
                    path = os.path.join(os.fsencode(work), name)
                    with open(path, "wb") as out_file:
                        out_file.write(image)
                    result = subprocess.run([CHECK_UPDATE, "--json", path], stdout=subprocess.PIPE, timeout=60)
                    self.assertEqual(result.returncode, 0)
                    result.stdout.decode("ascii")
                    self.assertEqual(os.fsencode(json.loads(result.stdout)["file"]), path)

    def test_help_and_file_named_like_an_option(self):
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        self.assertIn("usage: check-update", out)
        with tempfile.TemporaryDirectory() as work:
            odd = os.path.join(work, "-odd.bin")
            with open(odd, "wb") as out_file:
                out_file.write(b"no image")
            code, out, _ = run("--json", "--", odd)
            self.assertEqual(code, 1)
            self.assertFalse(json.loads(out)["accepted"])


def terminal_acts_on(data):
    """Bytes a terminal would act on: C0 controls but the line feed, DEL, and C1 controls in UTF-8."""
    text = data.decode("utf-8", "replace")
    return [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F]


class OutsideTextTest(unittest.TestCase):
    HOSTILE = "up\x1b[2J\x1b]0;title\x07\x9b1m.efi"  # clear, set the title, a C1 CSI

    def test_names_from_outside_are_harmless_on_the_terminal(self):
        with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source:
            image = source.read()
        with tempfile.TemporaryDirectory() as work:
            named = os.path.join(work, self.HOSTILE)
            with open(named, "wb") as out_file:
                out_file.write(image)
            cases = [
                # what, arguments, status, the stream that names it
                ("the report's first line", [named], 0, "stdout"),
                ("a file that cannot be opened", [named + ".none"], 2, "stderr"),
                ("an unknown option", ["--" + self.HOSTILE, named], 2, "stderr"),
            ]
            for what, args, status, stream in cases:
                with self.subTest(what):
                    done = subprocess.run([CHECK_UPDATE, *args], capture_output=True, timeout=60)
                    self.assertEqual(done.returncode, status, done.stderr)
                    for data in (done.stdout, done.stderr):
                        self.assertEqual(terminal_acts_on(data), [])
                    named_in = getattr(done, stream).decode()
                    self.assertIn("up\u2591[2J\u2591]0;title\u2591\u25911m.efi", named_in)

    def test_a_report_that_cannot_be_written_is_an_error(self):
        sample = os.path.join(SAMPLES, "TavroUpdate.efi")
        for what, args in [("the report", [sample]), ("--json", ["--json", sample]), ("--help", ["--help"])]:
            for where in ("closed", "/dev/full"):
                with self.subTest(what, stdout=where):
                    if where == "closed":
                        done = subprocess.run([CHECK_UPDATE, *args], stderr=subprocess.PIPE, timeout=60,
                                              preexec_fn=lambda: os.close(1))
                    else:
                        with open(where, "wb") as full:
                            done = subprocess.run([CHECK_UPDATE, *args], stdout=full, stderr=subprocess.PIPE,
                                                  timeout=60)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(b"check-update: the report could not be written to standard output",
                                  done.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
