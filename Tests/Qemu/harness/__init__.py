# SPDX-License-Identifier: BSD-2-Clause-Patent
"""End-to-end harness: the driver image and the test application on QEMU with
OVMF, driven through the serial console and QMP."""
