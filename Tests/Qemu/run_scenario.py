#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs one end-to-end scenario of the driver image on QEMU with OVMF.

  run_scenario.py --driver D.efi --app A.efi [--bvdt-tool MakeBvdt.py] --workdir DIR NAME

Exit status 0 when every check passed; otherwise the failed checks and the
tail of the serial console are printed."""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import scenario  # noqa: E402
import scenarios  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("name", choices=sorted(scenarios.ALL))
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--ovmf-code", default="/usr/share/OVMF/OVMF_CODE.fd")
    parser.add_argument("--ovmf-vars", default="/usr/share/OVMF/OVMF_VARS.fd")
    parser.add_argument("--bvdt", default=None, help="the BVDT placed in flash at its fixed address")
    parser.add_argument("--bvdt-tool", default=None, help="Tools/Bvdt/MakeBvdt.py, for scenario-specific tables")
    parser.add_argument("--emulator", default=None, help="the host main job, for comparing screens")
    parser.add_argument("--samples", default=None, help="folder of sample update files")
    parser.add_argument("--output", default=None, help="where the screenshot scenario saves its PNG")
    parser.add_argument("--selftest-image", default=None, help="the self-test image (scenario selftest)")
    parser.add_argument("--selftest-host", default=None, help="the same tables on the host (scenario selftest)")
    config = parser.parse_args()
    for tool in ("qemu-system-x86_64", "mformat", "mcopy", "mtype"):
        if shutil.which(tool) is None:
            print("missing %s: install qemu-system-x86 and mtools" % tool)
            return 1
    for path in (config.ovmf_code, config.ovmf_vars, config.driver, config.app):
        if not os.path.exists(path):
            print("missing %s" % path)
            return 1
    os.makedirs(config.workdir, exist_ok=True)
    options = scenarios.OPTIONS.get(config.name, lambda _: {})(config)
    return scenario.run(config, config.name, scenarios.ALL[config.name], **options)


if __name__ == "__main__":
    sys.exit(main())
