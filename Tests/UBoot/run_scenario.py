#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs one end-to-end scenario of the driver image on QEMU with U-Boot.

  run_scenario.py --driver D.efi --app A.efi --rom u-boot.rom --workdir DIR NAME

Exit status 0 when every check passed; otherwise the failed checks and the
tail of the serial console are printed."""
import argparse
import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(os.path.dirname(HERE), "Qemu"))

from harness import scenario  # noqa: E402
import cases  # noqa: E402
import uboot  # noqa: E402

# A late answer to U-Boot's terminal-size question depends on the host's load,
# not on the driver: such a run is booted again, a bounded number of times.
BOOTS = 3
LATE_ANSWER = re.compile(rb"Unknown command '\x1b?\[[0-9]")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("name", choices=sorted(cases.ALL))
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--rom", default="/usr/lib/u-boot/qemu-x86_64/u-boot.rom")
    parser.add_argument("--bvdt", default=None, help="the BVDT placed in the ROM at its fixed address")
    parser.add_argument("--bvdt-tool", default=None, help="Tools/Bvdt/MakeBvdt.py, for scenario-specific tables")
    parser.add_argument("--emulator", default=None, help="the host main job, for comparing screens")
    parser.add_argument("--samples", default=None, help="folder of sample update files")
    config = parser.parse_args()
    for tool in ("qemu-system-x86_64", "mformat", "mcopy"):
        if shutil.which(tool) is None:
            print("missing %s: install qemu-system-x86 and mtools" % tool)
            return 1
    for path in (config.rom, config.driver, config.app):
        if not os.path.exists(path):
            print("missing %s%s" % (path, " (install u-boot-qemu)" if path == config.rom else ""))
            return 1
    os.makedirs(config.workdir, exist_ok=True)
    options = cases.OPTIONS.get(config.name, lambda _: {})(config)
    # The scenario's own folder, made anew by each run, keeps the serial log of a failure.
    log = os.path.join(config.workdir, config.name, "serial.log")
    for attempt in range(1, BOOTS + 1):
        status = scenario.run(config, config.name, cases.ALL[config.name], scenario_class=uboot.UBootScenario,
                              **options)
        if status == 0 or attempt == BOOTS or not answer_came_late(log):
            return status
        print("INFO U-Boot took the terminal-size answer for a command (it came after U-Boot stopped "
              "waiting, the host being busy); booting again")
    return status


def answer_came_late(log):
    """U-Boot waits only briefly for the answer to its size question; one that
    comes later is read at its prompt, where the ';' splits it into commands."""
    try:
        with open(log, "rb") as f:
            return LATE_ANSWER.search(f.read()) is not None
    except OSError:
        return False


if __name__ == "__main__":
    sys.exit(main())
