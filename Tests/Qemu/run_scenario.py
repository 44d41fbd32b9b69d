#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs one end-to-end scenario of the driver image on QEMU with OVMF.

  run_scenario.py --driver D.efi --app A.efi [--bvdt-tool MakeBvdt.py] --workdir DIR NAME

Exit status 0 when every check passed; otherwise the failed checks and the
tail of the serial console are printed."""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import runner  # noqa: E402
import scenarios  # noqa: E402


def firmware_arguments(parser):
    parser.add_argument("--ovmf-code", default="/usr/share/OVMF/OVMF_CODE.fd")
    parser.add_argument("--ovmf-vars", default="/usr/share/OVMF/OVMF_VARS.fd")


def main():
    parser = runner.parser(__doc__, scenarios.ALL, firmware_arguments, "flash")
    parser.add_argument("--output", default=None, help="where the screenshot scenario saves its PNG")
    parser.add_argument("--selftest-image", default=None, help="the self-test image (scenario selftest)")
    parser.add_argument("--selftest-host", default=None, help="the same tables on the host (scenario selftest)")
    parser.add_argument("--smm-driver-ffs", default=None, help="the lock-box test driver (scenario smm-lockbox)")
    parser.add_argument("--smm-host", default=None, help="its lock-box sequence on the host (scenario smm-lockbox)")
    config = parser.parse_args()
    if not runner.ready(config, ("qemu-system-x86_64", "mformat", "mcopy", "mtype"),
                        (config.ovmf_code, config.ovmf_vars, config.driver, config.app)):
        return 1
    return runner.run(config, scenarios.ALL, scenarios.OPTIONS)


if __name__ == "__main__":
    sys.exit(main())
