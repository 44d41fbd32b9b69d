# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The firmware's flash: OVMF's code read-only as unit 0, and as unit 1 a copy
of its variable store behind padding, so that the flash below the variables is
ours to fill. QEMU maps unit 1 directly below unit 0 and unit 0 ends at 4 GiB,
so the variables stay where the firmware expects them while a BVDT written
into the padding appears at its fixed physical address."""
import os

FOUR_GIB = 1 << 32
PADDING = 2 * 1024 * 1024


def make_unit1(path, code_path, vars_path, bvdt=None, bvdt_address=0xFFDAB000):
    code_size = os.path.getsize(code_path)
    with open(vars_path, "rb") as f:
        variables = f.read()
    unit1_base = FOUR_GIB - code_size - len(variables) - PADDING
    padding = bytearray(b"\xff" * PADDING)
    if bvdt is not None:
        offset = bvdt_address - unit1_base
        if offset < 0 or offset + len(bvdt) > PADDING:
            raise ValueError("BVDT address 0x%X is outside the padding at 0x%X" % (bvdt_address, unit1_base))
        padding[offset:offset + len(bvdt)] = bvdt
    with open(path, "wb") as f:
        f.write(padding)
        f.write(variables)
    return unit1_base
