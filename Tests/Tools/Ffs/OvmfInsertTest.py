# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The driver's firmware file put into copies of Debian's OVMF code images:
the outside parser reads the result without complaint and finds the driver in
the DXE volume, nothing but the packed file changed, and bad requests are
refused. Writes the 2 MiB result to OUT for the QEMU scenarios, and to
OUT.unmet the same with a variant of the driver whose dependency expression
also names a protocol nobody installs.

Usage: OvmfInsertTest.py TOOLS_FFS_DIR DRIVER_FFS OUT DESCRIPTION_INI IMAGE [unittest args]"""
import configparser
import lzma
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS, DRIVER_FFS, OUT, DESCRIPTION, IMAGE = (os.path.abspath(p) for p in sys.argv[1:6])
sys.path.insert(0, TOOLS)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import InsertIntoOvmf as I  # noqa: E402
import PiFormat as P  # noqa: E402
import UefiExtractReport as R  # noqa: E402

CODE_IMAGES = ["/usr/share/OVMF/OVMF_CODE.fd", "/usr/share/OVMF/OVMF_CODE_4M.fd"]
DXE_VOLUME = "7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1"


def read(path):
    with open(path, "rb") as source:
        return source.read()


def run_tool(code, out, *ffs_paths):
    return subprocess.run([sys.executable, os.path.join(TOOLS, "InsertIntoOvmf.py"), "--code", code, "--out", out]
                          + list(ffs_paths), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


class InsertTest(unittest.TestCase):
    def test_driver_lands_in_the_dxe_volume_and_the_parser_finds_no_fault(self):
        driver = read(DRIVER_FFS)
        guid = P.parse_file_header(driver, 0).guid
        for code in CODE_IMAGES:
            with self.subTest(code):
                out = OUT if code.endswith("OVMF_CODE.fd") else OUT + ".4m"
                result = run_tool(code, out, DRIVER_FFS)
                self.assertEqual(result.returncode, 0, result.stderr)
                original, rebuilt = read(code), read(out)
                self.assertEqual(len(rebuilt), len(original))

                root, messages = R.run(rebuilt)
                self.assertEqual(messages, [])
                found = R.find_files(root, guid)
                self.assertEqual(len(found), 1)
                self.assertEqual(found[0].subtype, "DXE driver")
                self.assertEqual([s.subtype for s in found[0].children],
                                 ["DXE dependency", "PE32 image", "UI", "Version"])
                parents = [v for v in R.walk(root) if found[0] in v.children]
                self.assertEqual(parents[0].name, DXE_VOLUME)

                before, after = I.locate(original), I.locate(rebuilt)
                # Outside the rebuilt file and its volume's free space, not one byte moved.
                limit = before.outer.end
                self.assertEqual(rebuilt[:before.file.offset], original[:before.file.offset])
                self.assertEqual(rebuilt[limit:], original[limit:])
                self.assertEqual(struct.unpack_from("<Q", after.packed, 5)[0], len(after.raw))
                self.assertEqual(I.lzma_properties(after.packed), I.lzma_properties(before.packed))
                # Inside, only the free space the driver took differs, and it holds the driver.
                start = P.free_space_start(before.raw, before.dxe)
                self.assertEqual(after.raw[:start], before.raw[:start])
                self.assertEqual(after.raw[start:start + len(driver)], driver)
                tail = start + P.align_up(len(driver), 8)
                self.assertEqual(after.raw[tail:], before.raw[tail:])
                for file_info in P.files(rebuilt, after.outer):
                    self.assertEqual(P.check_file(rebuilt, file_info), [])
                self.assertEqual(P.check_volume_header(rebuilt, after.outer), [])

    def test_refusals(self):
        code = CODE_IMAGES[0]
        with tempfile.TemporaryDirectory() as work:
            huge = os.path.join(work, "huge.ffs")
            with open(huge, "wb") as out:
                out.write(P.ffs_file("9A9A9A9A-0000-4000-8000-000000000001", P.FILETYPE_FREEFORM,
                                     P.section(P.SECTION_RAW, bytes(12 << 20))))
            lone_volume = os.path.join(work, "lone.fv")
            with open(lone_volume, "wb") as out:
                out.write(P.volume([read(DRIVER_FFS)]))
            damaged = os.path.join(work, "damaged.ffs")
            with open(damaged, "wb") as out:
                data = bytearray(read(DRIVER_FFS))
                data[200] ^= 0x10
                out.write(data)
            cases = [
                ("the same file twice", code, [DRIVER_FFS, DRIVER_FFS], b"already holds"),
                ("a file larger than the free space", code, [huge], b"no room"),
                ("a damaged file", code, [damaged], b"not sound"),
                ("an image without a packed DXE volume", lone_volume, [DRIVER_FFS], b"no LZMA-packed volume"),
                ("a missing code image", os.path.join(work, "none.fd"), [DRIVER_FFS], b"No such file"),
            ]
            for what, source, files, complaint in cases:
                with self.subTest(what):
                    out = os.path.join(work, "out.fd")
                    result = run_tool(source, out, *files)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(complaint, result.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_variant_with_an_unmet_dependency(self):
        never = "5C0E9A41-7B3D-4F26-8E51-0A9D2C7F3B68"
        config = configparser.ConfigParser(interpolation=None)
        config.optionxform = str
        config.read(DESCRIPTION)
        config["Guids"]["gNeverInstalledProtocolGuid"] = never
        config["Depex"]["Expression"] = "gNeverInstalledProtocolGuid AND (%s)" % config["Depex"]["Expression"]
        with tempfile.TemporaryDirectory() as work:
            ini = os.path.join(work, "unmet.ini")
            with open(ini, "w") as out:
                config.write(out)
            made = subprocess.run([sys.executable, os.path.join(TOOLS, "Ffs.py"), "file", "--description", ini,
                                   "--image", IMAGE, "--out-dir", work], stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(made.returncode, 0, made.stderr)
            variant = os.path.join(work, config["File"]["Name"] + ".ffs")
            result = run_tool(CODE_IMAGES[0], OUT + ".unmet", variant)
            self.assertEqual(result.returncode, 0, result.stderr)
            data = read(variant)
        info = P.parse_file_header(data, 0)
        offset, stype, size, header = next(P.walk_sections(data, info.data_offset, info.end))
        self.assertEqual(stype, P.SECTION_DXE_DEPEX)
        self.assertEqual(P.decode_depex(data[offset + header:offset + size])[0], ("PUSH", never))

    def test_recompression_keeps_what_the_firmware_reads_from_the_header(self):
        raw = bytes(range(256)) * 64
        packed = I.pack(raw, (3, 0, 2, 1 << 20))
        self.assertEqual(packed[0], 3 + 9 * (0 + 5 * 2))
        self.assertEqual(struct.unpack_from("<IQ", packed, 1), (1 << 20, len(raw)))
        self.assertEqual(lzma.decompress(packed, format=lzma.FORMAT_ALONE), raw)


if __name__ == "__main__":
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
