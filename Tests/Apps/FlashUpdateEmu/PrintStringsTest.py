#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job's --print-strings and --bvdt: with a BVDT of our own in the
emulated flash, strings 13-15 of the identity list read its texts in English,
the other languages lack them, every language of both lists is listed, and a
table of the wrong size is a bad command line (exit status 2); outside text
(the BVDT's, file names, values) reaches the terminal harmless.
Usage: PrintStringsTest.py FLASH_UPDATE_EMU MAKE_BVDT"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

EMU, MAKE_BVDT = sys.argv[1], sys.argv[2]
# The languages and their strings as the string-package tool reads the sources.
TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(MAKE_BVDT)))
sys.path.insert(0, os.path.join(TOOLS, "StringPackages"))
import MakeStringPackages  # noqa: E402
SOURCES = os.path.join(TOOLS, "..", "Library", "IdentityStrings", "Strings")
_, IDENTITY = MakeStringPackages.parse(os.path.join(SOURCES, "IdentityStrings.uni"))
_, BOOT_MENU = MakeStringPackages.parse(os.path.join(SOURCES, "BootMenuStrings.uni"))


def strings(output):
    """{list name: {(language, id): text}} from the --print-strings listing."""
    lists, current = {}, None
    for line in output.splitlines():
        head = re.match(r"package list \S+ \((.*)\): (.*)$", line)
        if head:
            current = lists.setdefault(head.group(1), {})
            continue
        entry = re.match(r"  (\S+)\s+(\d+)  (.*)$", line)
        if entry and current is not None and not line.startswith("  #"):
            current[(entry.group(1), int(entry.group(2)))] = entry.group(3)
    return lists


class PrintStrings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bvdt = os.path.join(cls.tmp.name, "bvdt.bin")
        subprocess.run([sys.executable, MAKE_BVDT, "--bios-version", "5.03", "--product", "Corvale",
                        "--ccb-version", "01.02.03", "--build-date", "2025-01-02", "--build-time", "03:04:05",
                        "--output", cls.bvdt], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_identity_strings_carry_the_bvdt(self):
        run = subprocess.run([EMU, "--print-strings", "--bvdt=" + self.bvdt], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        lists = strings(run.stdout)
        identity, boot = lists["identity strings"], lists["boot-menu strings"]
        self.assertEqual(identity[("en-US", 13)], "5.03")
        self.assertEqual(identity[("en-US", 14)], "Corvale")
        self.assertEqual(identity[("en-US", 15)], "01.02.03")
        self.assertEqual(identity[("en-US", 20)],
                         "Do you want to recovery ROM part? (Caution: Not every OS is bootable in Recovery Mode.)")
        self.assertEqual(identity[("fr-FR", 1)], "Français")
        self.assertTrue(identity[("zh-TW", 1)].startswith("\\wide") and identity[("zh-TW", 1)].endswith("\\narrow"))
        # The other languages skip 13-15; the database fills them when they are set, as OVMF's does.
        for language in list(IDENTITY)[1:]:
            for string_id, text in ((13, "5.03"), (14, "Corvale"), (15, "01.02.03")):
                self.assertEqual(identity[(language, string_id)], text)
        counts = {}
        for language, _ in boot:
            counts[language] = counts.get(language, 0) + 1
        self.assertEqual(counts, {language: len(texts) for language, texts in BOOT_MENU.items()})
        self.assertEqual(boot[("en-US", 2)], "Boot Maintenance Manager")
        self.assertNotIn(("fr-FR", 141), boot)
        self.assertIn(("ja-JP", 146), boot)

    def test_default_table_gives_the_package_texts(self):
        run = subprocess.run([EMU, "--print-strings"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        identity = strings(run.stdout)["identity strings"]
        self.assertEqual((identity[("en-US", 13)], identity[("en-US", 14)], identity[("en-US", 15)]),
                         ("11.16", "Tavro", "05.04.07"))

    def test_table_of_another_size_is_a_bad_command_line(self):
        with open(self.bvdt, "rb") as table:
            data = table.read()
        for size in (0, 511, 513):
            path = os.path.join(self.tmp.name, "size%d.bin" % size)
            with open(path, "wb") as out:
                out.write((data + b"\0")[:size])
            run = subprocess.run([EMU, "--bvdt", path], capture_output=True, text=True)
            self.assertEqual(run.returncode, 2, (size, run.stdout))
            self.assertIn("512", run.stderr)
        run = subprocess.run([EMU, "--bvdt=" + os.path.join(self.tmp.name, "missing.bin")], capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 2)

    def test_outside_text_reaches_the_terminal_harmless(self):
        hostile = os.path.join(self.tmp.name, "hostile.bin")
        subprocess.run([sys.executable, MAKE_BVDT, "--bios-version", "\x1b[2J", "--product", "\x1b]0;owned\x07",
                        "--ccb-version", "\x1b[?25l", "--build-date", "2025-01-02", "--build-time", "03:04:05",
                        "--output", hostile], check=True)
        named = os.path.join(self.tmp.name, "\x1b]0;owned\x07\x1b[2J\x9b" "2J")  # C1 CSI as UTF-8 too
        cases = [
            # arguments, exit status
            (["--print-strings", "--bvdt=" + hostile], 0),
            (["--keys=ESC,ENTER", "--print-screen", "--bvdt=" + hostile], 1),
            (["--bvdt=" + named], 2),
            (["--update-file=" + named], 2),
            (["--driver=" + named], 2),
            (["--mode=\x1b[2J"], 2),
            (["--\x1b]0;owned\x07"], 2),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                run = subprocess.run([EMU, *args], stdin=subprocess.DEVNULL, capture_output=True)
                self.assertEqual(run.returncode, status, run.stderr)
                for stream in (run.stdout, run.stderr):
                    text = stream.decode("utf-8")  # well-formed
                    self.assertEqual([c for c in text if c != "\n" and (c < " " or "\x7f" <= c <= "\x9f")], [])
                self.assertIn("\u2591", (run.stdout if status != 2 else run.stderr).decode())
        identity = strings(subprocess.run([EMU, "--print-strings", "--bvdt=" + hostile], capture_output=True,
                                          text=True).stdout)["identity strings"]
        self.assertEqual([identity[("en-US", n)] for n in (13, 14, 15)],
                         ["\u2591[2J", "\u2591]0;owned\u2591", "\u2591[?25l"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
