# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The driver's firmware file and our volumes, read by an outside parser
(Debian's UEFIExtract), and the tool's own rules for alignment, large files
and dependency expressions.

Usage: FfsTest.py TOOLS_FFS_DIR DRIVER_FFS DESCRIPTION_INI [unittest args]"""
import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS, DRIVER_FFS, DESCRIPTION = (os.path.abspath(p) for p in sys.argv[1:4])
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import PiFormat as P  # noqa: E402
import UefiExtractReport as R  # noqa: E402

# UEFIExtract reads every input as a flash image and notes that a lone volume
# has no reset-vector file; that remark is about the input, not a fault of ours.
NO_RESET_VECTOR = "parse: not a single Volume Top File is found, the image may be corrupted"


def read(path):
    with open(path, "rb") as source:
        return source.read()


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def description():
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config.read(DESCRIPTION)
    return config


def run_tool(*args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, "Ffs.py")] + list(args),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def wrap(*ffs_files):
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for index, data in enumerate(ffs_files):
            paths.append(os.path.join(work, "%d.ffs" % index))
            write(paths[-1], data)
        result = run_tool("volume", "--out", os.path.join(work, "out.fv"), *paths)
        if result.returncode:
            raise AssertionError(result.stderr.decode())
        return read(os.path.join(work, "out.fv"))


def synthetic_pe(section_alignment, file_alignment, size=0x400):
    """A PE32+ header with no sections: enough for the alignment rules."""
    image = bytearray(size)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", image, 0x44, 0x8664, 0, 0, 0, 0, 240, 0x22)
    struct.pack_into("<H", image, 0x58, 0x20B)
    struct.pack_into("<II", image, 0x58 + 32, section_alignment, file_alignment)
    struct.pack_into("<H", image, 0x58 + 68, 11)
    struct.pack_into("<I", image, 0x58 + 108, 16)
    return bytes(image)


class DriverFileTest(unittest.TestCase):
    def setUp(self):
        self.ffs = read(DRIVER_FFS)
        self.guid = description()["File"]["Guid"].upper()

    def test_parser_shows_our_driver_with_its_four_sections_and_no_warnings(self):
        root, messages = R.run(wrap(self.ffs))
        self.assertEqual([m for m in messages if m != NO_RESET_VECTOR], [])
        files = R.find_files(root, self.guid)
        self.assertEqual(len(files), 1)
        self.assertEqual(files[0].subtype, "DXE driver")
        self.assertEqual(files[0].text, description()["File"]["Name"])
        self.assertEqual([s.subtype for s in files[0].children],
                         ["DXE dependency", "PE32 image", "UI", "Version"])
        volume = [item for item in R.walk(root) if item.kind == "Volume"]
        self.assertEqual([v.subtype for v in volume], ["FFSv2"])
        self.assertEqual(volume[0].name, P.FFS2_FILE_SYSTEM_GUID)

    def test_damage_makes_the_parser_complain(self):
        volume = wrap(self.ffs)
        info = next(P.files(volume, P.VolumeInfo(volume, 0)))
        cases = [
            ("file header checksum", info.offset + 16, "invalid header checksum"),
            ("byte of the PE32 image", info.data_offset + 0x200, "invalid data checksum"),
            ("volume header checksum", 50, "volume header checksum is invalid"),
        ]
        for what, offset, complaint in cases:
            with self.subTest(what):
                damaged = bytearray(volume)
                damaged[offset] ^= 0x01
                _, messages = R.run(bytes(damaged))
                self.assertTrue(any(complaint in m for m in messages), messages)

    def test_file_states_checksums_and_dependency_as_built(self):
        info = P.parse_file_header(self.ffs, 0)
        self.assertEqual((info.guid, info.type, info.size, info.state), (self.guid, P.FILETYPE_DRIVER, len(self.ffs), 0xF8))
        self.assertEqual(P.check_file(self.ffs, info), [])
        sections = list(P.walk_sections(self.ffs, info.data_offset, info.end))
        depex_offset, _, depex_size, header = sections[0]
        names = dict(description()["Guids"])
        pushed = [guid for op, guid in P.decode_depex(self.ffs[depex_offset + header:depex_offset + depex_size])
                  if op == "PUSH"]
        self.assertEqual(sorted(pushed), sorted(names.values()))
        for offset, _, _, _ in sections:
            self.assertEqual((offset - info.data_offset) % 4, 0)


class VolumeLayoutTest(unittest.TestCase):
    def make(self, image, name="Aligned"):
        with tempfile.TemporaryDirectory() as work:
            ini = os.path.join(work, "d.ini")
            with open(ini, "w") as out:
                out.write("[File]\nGuid = 3E5B1F4C-0D1A-4E9B-9F0E-6A2C7B8D9E01\nName = %s\nVersion = 2.5\n" % name)
            write(os.path.join(work, "x.efi"), image)
            result = run_tool("file", "--description", ini, "--image", os.path.join(work, "x.efi"), "--out-dir", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            return read(os.path.join(work, name + ".ffs"))

    def test_image_that_runs_in_place_lands_on_its_alignment(self):
        aligned = self.make(synthetic_pe(0x1000, 0x1000))
        volume = wrap(read(DRIVER_FFS), aligned)
        root, messages = R.run(volume)
        self.assertEqual([m for m in messages if m != NO_RESET_VECTOR], [])
        info = P.VolumeInfo(volume, 0)
        self.assertEqual(info.attributes & P.FVB2_ALIGNMENT_MASK, 12 << P.FVB2_ALIGNMENT_SHIFT)
        found = {f.guid: f for f in P.files(volume, info)}
        self.assertIn("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", found)
        target = found["3E5B1F4C-0D1A-4E9B-9F0E-6A2C7B8D9E01"]
        pe32 = [(o, h) for o, t, _, h in P.walk_sections(volume, target.data_offset, target.end) if t == P.SECTION_PE32]
        self.assertEqual((pe32[0][0] + pe32[0][1]) % 0x1000, 0)
        self.assertEqual(volume[pe32[0][0] + pe32[0][1]:][:2], b"MZ")
        for item in P.files(volume, info):
            self.assertEqual(item.offset % 8, 0)
            self.assertEqual(P.check_file(volume, item), [])
        self.assertIn("Pad", [i.subtype for i in R.walk(root) if i.kind == "File"])

    def test_image_loaded_by_copy_needs_no_padding(self):
        ffs = self.make(synthetic_pe(0x1000, 0x200))
        info = P.parse_file_header(ffs, 0)
        self.assertEqual(P.file_data_alignment(info.attributes), 1)
        self.assertEqual([t for _, t, _, _ in P.walk_sections(ffs, info.data_offset, info.end)],
                         [P.SECTION_PE32, P.SECTION_USER_INTERFACE, P.SECTION_VERSION])

    def test_large_file_takes_the_extended_header_and_the_third_file_system(self):
        body = P.section(P.SECTION_RAW, b"\x5A" * 0x1000000)
        ffs = P.ffs_file("0B0B0B0B-1111-2222-3333-444455556666", P.FILETYPE_FREEFORM, body)
        info = P.parse_file_header(ffs, 0)
        self.assertEqual((info.header_size, info.size), (P.FILE_HEADER2_SIZE, len(ffs)))
        self.assertEqual(P.section_header(body, 0), (P.SECTION_RAW, len(body), 8))
        volume = P.volume([ffs])
        root, messages = R.run(volume)
        self.assertEqual([m for m in messages if m != NO_RESET_VECTOR], [])
        self.assertEqual([i.subtype for i in R.walk(root) if i.kind == "Volume"], ["FFSv3"])
        self.assertEqual(len(R.find_files(root, "0B0B0B0B-1111-2222-3333-444455556666")), 1)

    def test_volume_refuses_a_damaged_file(self):
        ffs = bytearray(read(DRIVER_FFS))
        ffs[100] ^= 0xFF
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "bad.ffs")
            write(path, ffs)
            result = run_tool("volume", "--out", os.path.join(work, "x.fv"), path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"data checksum", result.stderr)


class DependencyExpressionTest(unittest.TestCase):
    A, B, C = ("11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222",
               "33333333-3333-3333-3333-333333333333")

    def ops(self, expression):
        return [op if guid is None else guid[0] for op, guid in
                P.decode_depex(P.compile_depex(expression, {"a": self.A, "b": self.B, "c": self.C}))]

    def test_postfix_order_and_precedence(self):
        cases = [
            ("a", ["1", "END"]),
            ("a AND b AND c", ["1", "2", "AND", "3", "AND", "END"]),
            ("a OR b AND c", ["1", "2", "3", "AND", "OR", "END"]),
            ("(a OR b) AND NOT c", ["1", "2", "OR", "3", "NOT", "AND", "END"]),
            ("TRUE", ["TRUE", "END"]),
            (self.B + " AND FALSE", ["2", "FALSE", "AND", "END"]),
        ]
        for expression, expected in cases:
            with self.subTest(expression):
                self.assertEqual(self.ops(expression), expected)

    def test_malformed_expressions_are_refused(self):
        for expression in ["", "a AND", "(a", "a b", "AND a", "nosuchname", "a )"]:
            with self.subTest(expression):
                with self.assertRaises(P.FormatError):
                    P.compile_depex(expression, {"a": self.A})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
