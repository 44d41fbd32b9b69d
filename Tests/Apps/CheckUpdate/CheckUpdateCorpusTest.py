# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check-update over the update-image fuzz corpus (its seeds, the files the
build adds to it, the samples) and over fixed mutations of each: it never
fails to answer (exit 0 or 1, one JSON object), and its answer agrees with
its own list of images: accepted exactly when the file holds an EFI
application, at the first one's offset, with the size to the end of the file.

Usage: CheckUpdateCorpusTest.py CHECK_UPDATE DIR... [-- unittest args]"""
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

ARGS = sys.argv[1:]
UNITTEST = ARGS[ARGS.index("--") + 1:] if "--" in ARGS else []
ARGS = ARGS[:ARGS.index("--")] if "--" in ARGS else ARGS
CHECK_UPDATE, DIRS = os.path.abspath(ARGS[0]), [os.path.abspath(d) for d in ARGS[1:]]
MAX_FILE = 4 << 20


def corpus():
    files = []
    for folder in DIRS:
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and os.path.getsize(path) <= MAX_FILE:
                    files.append(path)
    return files


def mutations(data, rng):
    """Cuts at and around the PE header, and bytes flipped in the headers."""
    out = []
    pe = int.from_bytes(data[0x3C:0x40], "little") if len(data) >= 0x40 else 0
    for cut in (1, 2, 0x3C, 0x40, pe + 4, pe + 0x18, pe + 0x5C, pe + 0x5D, len(data) // 2, len(data) - 1):
        if 0 < cut < len(data):
            out.append(data[:cut])
    for _ in range(6):
        mutated = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            where = rng.randrange(min(len(mutated), max(pe + 0x100, 0x200))) if mutated else 0
            if mutated:
                mutated[where] = rng.randrange(256)
        out.append(bytes(mutated))
    out.append(b"\0" * 0x200 + data)
    return out


class CorpusTest(unittest.TestCase):
    def check(self, path, data):
        result = subprocess.run([CHECK_UPDATE, "--json", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual(report["accepted"], result.returncode == 0)
        self.assertEqual(report["fileSize"], len(data))
        applications = [image["offset"] for image in report["images"] if image["subsystem"] == 10]
        if report["accepted"]:
            self.assertEqual(report["image"]["offset"], applications[0])
            self.assertEqual(report["image"]["size"], len(data) - applications[0])
            self.assertEqual(data[applications[0]:applications[0] + 2], b"MZ")
        else:
            self.assertEqual(applications, [])
            self.assertIsNone(report["identity"])

    def test_every_corpus_file_and_its_mutations(self):
        files = corpus()
        self.assertTrue(files, "no corpus in %s" % DIRS)
        rng = random.Random(20261222)
        with tempfile.TemporaryDirectory() as work:
            for path in files:
                with open(path, "rb") as source:
                    data = source.read()
                for index, variant in enumerate([data] + mutations(data, rng)):
                    with self.subTest(file=os.path.basename(path), variant=index):
                        target = path if index == 0 else os.path.join(work, "variant.bin")
                        if index:
                            with open(target, "wb") as out:
                                out.write(variant)
                        self.check(target, variant)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + UNITTEST, verbosity=1)
