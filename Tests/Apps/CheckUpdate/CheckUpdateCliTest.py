"""check-update on the sample update files and on bad command lines: exit
status, the image as the caller receives it, the identity shown, warnings, and
the JSON form of the same.

Usage: CheckUpdateCliTest.py CHECK_UPDATE SAMPLES_DIR [unittest args]"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK_UPDATE, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:3])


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
        self.assertIn("at offset 0x200 (512)", out)
        self.assertIn('product name: "Tavro"', out)
        self.assertIn('BIOS version: "11.17"', out)
        code, out, _ = run(os.path.join(SAMPLES, "TavroDriver.efi"))
        self.assertEqual(code, 1)
        self.assertIn("refused", out)
        self.assertIn("EFI boot-service driver", out)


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


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
