# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The DWARF side file of an EFI image describes exactly the image that runs:
same headers' base and entry, same loadable sections byte for byte (but for
the file offsets of the debug directory, which differ with the headers'
size; each leads to the same debug record); and the machine's gdb reads it,
placed at a load address, down to source lines.

Usage: DebugSymbolsTest.py IMAGE.efi IMAGE.debug [unittest args]"""
import os
import struct
import subprocess
import sys
import unittest

IMAGE, DEBUG = (os.path.abspath(p) for p in sys.argv[1:3])
LOAD_ADDRESS = 0x0E792000  # where OVMF placed the driver in one of our boots


def pe_layout(path):
    """Base, entry, {section: (address, size, bytes)} with the debug directory's
    file offsets zeroed, and the debug records those offsets lead to."""
    with open(path, "rb") as source:
        data = source.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    entry = struct.unpack_from("<I", data, pe + 24 + 16)[0]
    base = struct.unpack_from("<Q", data, pe + 24 + 24)[0]
    debug_rva, debug_size = struct.unpack_from("<II", data, pe + 24 + 112 + 8 * 6)
    sections = {}
    records = []
    table = pe + 24 + optional_size
    for index in range(count):
        raw_name = data[table + 40 * index:table + 40 * index + 8].rstrip(b"\0").decode()
        virtual_size, address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, table + 40 * index + 8)
        body = bytearray(data[raw_pointer:raw_pointer + min(raw_size, virtual_size)])
        if debug_size and address <= debug_rva < address + len(body):
            for at in range(debug_rva - address, debug_rva - address + debug_size, 28):
                size, _, pointer = struct.unpack_from("<III", body, at + 16)
                records.append(data[pointer:pointer + size])
                struct.pack_into("<I", body, at + 24, 0)
        sections[raw_name] = (address, virtual_size, bytes(body))
    return base, entry, sections, records


class DebugFileTest(unittest.TestCase):
    def test_side_file_holds_the_same_code_and_data(self):
        base, entry, sections, records = pe_layout(IMAGE)
        debug_base, debug_entry, debug_sections, debug_records = pe_layout(DEBUG)
        self.assertEqual((debug_base, debug_entry), (base, entry))
        self.assertTrue(records and records[0].startswith(b"RSDS"), records)
        self.assertEqual(records, debug_records)
        loadable = {name: value for name, value in debug_sections.items() if not name.startswith("/")}
        self.assertEqual(sorted(loadable), sorted(sections))
        for name in sections:
            with self.subTest(name):
                self.assertEqual(loadable[name], sections[name])
        # The DWARF sections carry long names, kept in the string table ("/n").
        self.assertGreater(len(debug_sections), len(sections))

    def test_gdb_finds_functions_and_lines_at_the_load_address(self):
        base, entry, _, _ = pe_layout(IMAGE)
        result = subprocess.run(
            ["gdb", "-nx", "-batch", "-ex", "add-symbol-file %s -o %d" % (DEBUG, LOAD_ADDRESS - base),
             "-ex", "info line ImageEntry", "-ex", "rbreak ^.DriverUnload@"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        output = result.stdout.decode()
        # C++ functions carry their Microsoft-mangled linkage names, which gdb
        # does not demangle: they are found by pattern or by file and line.
        self.assertRegex(output, r'Line \d+ of "[^"]*/Driver/ImageEntry\.cpp" starts at address 0x%x ' % (
            LOAD_ADDRESS + entry))
        self.assertRegex(output, r"Breakpoint 1 at 0x[0-9a-f]+: file [^,]*/Driver/DriverEntry\.cpp, line \d+\.")
        address = int(output.split("Breakpoint 1 at ")[1].split(":")[0], 16)
        self.assertTrue(LOAD_ADDRESS < address < LOAD_ADDRESS + 0x100000, hex(address))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
