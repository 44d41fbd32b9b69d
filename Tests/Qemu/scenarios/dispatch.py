# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The driver as a platform runs it: its firmware file in OVMF's DXE volume,
dispatched by the DXE core by its dependency expression while DXE drivers run
(the Shell never loads it). At Shell time the test application finds the one
copy and runs the screen with it, a copy from disk is refused, and boot
services end with the driver resident, its exit-boot-services notifications running as on a board.
The variant with a dependency no module satisfies is never dispatched."""
import configparser
import os
import re

from harness.scenario import DRIVER_NAME, FLASH_UPDATE_SCREEN_GUID
from harness.screen import run_screen

from . import screen

DESCRIPTION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Driver",
                           "FlashUpdateScreenDxe.ini")
# isa-debug-exit: status (value << 1) | 1; exit-boot writes 0x10 once boot services ended.
EXIT_ENDED = (0x10 << 1) | 1


def described_file():
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config.read(DESCRIPTION)
    return config["File"]["Guid"].upper(), config["File"]["Name"]


def run(s):
    file_guid, name = described_file()
    s.shell.boot()
    listing = s.shell.run("dh -v -p " + FLASH_UPDATE_SCREEN_GUID)
    s.expect(len(re.findall(r"^\s*[0-9A-Fa-f]+: " + FLASH_UPDATE_SCREEN_GUID, listing, re.M)) == 1,
             "one handle carries the protocol at Shell time: " + listing)
    s.expect(re.search(r"FilePath\.*: FvFile\(%s\)" % file_guid, listing, re.I) is not None,
             "loaded from its firmware file %s by the DXE core" % file_guid)
    s.expect(re.search(r"Name\.*: %s\s*$" % name, listing, re.M) is not None,
             "named by its user-interface section (%s)" % name)
    s.expect(re.search(r"CodeType\.*: EfiBootServicesCode", listing) is not None,
             "loaded as boot-services code")
    s.app("probe-first")
    # Measured and published by the dispatched copy during DXE, read back now.
    s.app("tsc")
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Already started" in output, "a copy from disk is refused while the dispatched one runs: " + output)
    s.app("probe-second")
    # The screen of the dispatched copy: select a file whose image lies 0x200 bytes in, confirm.
    name = "TavroUpdateAt0x200.bin"
    keys = ["ENTER", "ENTER", "y"]
    findings, grids, final = run_screen(s, [name], keys)
    size = os.path.getsize(os.path.join(s.config.samples, name))
    s.expect(screen.outcome(findings) == "EFI_SUCCESS", "screen: result " + screen.outcome(findings))
    s.expect(findings.info.get("image") == "offset 0 size %d" % (size - 0x200),
             "screen: image %s (want offset 0 size %d)" % (findings.info.get("image"), size - 0x200))
    if s.expect(len(grids) == len(keys), "screen: a grid before each key (%d)" % len(grids)):
        screen.check_main_window(s, grids[1], "screen, after the selection", focus="start", image=True)
        screen.check_update_block(s, grids[1], "screen, after the selection", name)
        screen.check_dialog(s, grids[2], "screen, before Y")
    _, status = s.app_until_exit("exit-boot")
    s.expect(status == EXIT_ENDED, "boot services ended with the driver resident (exit status %s, expected %d)" %
             (status, EXIT_ENDED))


def run_unmet(s):
    s.shell.boot()
    listing = s.shell.run("dh -p " + FLASH_UPDATE_SCREEN_GUID)
    s.expect(re.search(r"^\s*[0-9A-Fa-f]+: " + FLASH_UPDATE_SCREEN_GUID, listing, re.M) is None,
             "with a dependency nobody installs the DXE core never starts the driver: " + listing)
