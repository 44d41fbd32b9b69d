#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs one end-to-end scenario of the driver image on QEMU with U-Boot.

  run_scenario.py --driver D.efi --app A.efi --rom u-boot.rom --workdir DIR NAME

Exit status 0 when every check passed; otherwise the failed checks and the
tail of the serial console are printed."""
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(os.path.dirname(HERE), "Qemu"))

from harness import runner  # noqa: E402
import cases  # noqa: E402
import uboot  # noqa: E402

# A late answer to U-Boot's terminal-size question depends on the host's load,
# not on the driver: such a run is booted again, a bounded number of times.
BOOTS = 3
LATE_ANSWER = re.compile(rb"Unknown command '\x1b?\[[0-9]")


def firmware_arguments(parser):
    parser.add_argument("--rom", default="/usr/lib/u-boot/qemu-x86_64/u-boot.rom")


def main():
    config = runner.parser(__doc__, cases.ALL, firmware_arguments, "the ROM").parse_args()
    if not runner.ready(config, ("qemu-system-x86_64", "mformat", "mcopy"), (config.rom, config.driver, config.app),
                        {config.rom: " (install u-boot-qemu)"}):
        return 1
    return runner.run(config, cases.ALL, cases.OPTIONS, scenario_class=uboot.UBootScenario,
                      boot_again=answer_came_late, boots=BOOTS)


def answer_came_late(config):
    """U-Boot waits only briefly for the answer to its size question; one that
    comes later is read at its prompt, where the ';' splits it into commands.
    The scenario's own folder, made anew by each run, keeps the serial log of a failure."""
    try:
        with open(os.path.join(config.workdir, config.name, "serial.log"), "rb") as f:
            if LATE_ANSWER.search(f.read()) is None:
                return None
    except OSError:
        return None
    return ("U-Boot took the terminal-size answer for a command (it came after U-Boot stopped "
            "waiting, the host being busy); booting again")


if __name__ == "__main__":
    sys.exit(main())
