# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the scenario runners of both firmwares share: the command line, the
check that the tools and inputs are there, and the run itself, booted again
a bounded number of times when the firmware asks for it."""
import argparse
import os
import shutil

from . import scenario


def parser(doc, names, firmware_arguments, bvdt_place):
    """The runner's command line: the scenario, the images, the work folder,
    the firmware's own options, then the inputs every scenario may use."""
    result = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    result.add_argument("name", choices=sorted(names))
    result.add_argument("--driver", required=True)
    result.add_argument("--app", required=True)
    result.add_argument("--workdir", required=True)
    firmware_arguments(result)
    result.add_argument("--bvdt", default=None, help="the BVDT placed in %s at its fixed address" % bvdt_place)
    result.add_argument("--bvdt-tool", default=None, help="Tools/Bvdt/MakeBvdt.py, for scenario-specific tables")
    result.add_argument("--emulator", default=None, help="the host main job, for comparing screens")
    result.add_argument("--samples", default=None, help="folder of sample update files")
    result.add_argument("--answers-host", default=None, help="the emulated platform's answers (scenario answers)")
    return result


def ready(config, tools, inputs, hints=None):
    """Whether the tools and input files are there (what is missing is
    printed); makes the work folder."""
    for tool in tools:
        if shutil.which(tool) is None:
            print("missing %s: install qemu-system-x86 and mtools" % tool)
            return False
    for path in inputs:
        if not os.path.exists(path):
            print("missing %s%s" % (path, (hints or {}).get(path, "")))
            return False
    os.makedirs(config.workdir, exist_ok=True)
    return True


def run(config, bodies, options, scenario_class=scenario.Scenario, boot_again=None, boots=1):
    """Runs the named scenario. A failed run for which boot_again(config)
    gives a reason (the host, not the driver, made it fail) is booted again,
    up to boots times in all."""
    arguments = options.get(config.name, lambda _: {})(config)
    for attempt in range(1, boots + 1):
        status = scenario.run(config, config.name, bodies[config.name], scenario_class=scenario_class, **arguments)
        reason = None if status == 0 or attempt == boots or boot_again is None else boot_again(config)
        if reason is None:
            return status
        print("INFO %s" % reason)
    return status
