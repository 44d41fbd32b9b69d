# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What every scenario shares: a working folder, the disk with the driver, the
test application and startup.nsh, the unit-1 flash with our BVDT, the guest,
and a verdict that shows the serial tail on failure."""
import os
import shutil
import sys
import traceback

from . import disk, pflash
from .machine import Machine, GuestError, ovmf_args
from .markers import Findings
from .shell import Shell, STARTUP_SCRIPT

DRIVER_NAME = "FlashUpdateScreenDxe.efi"
APP_NAME = "FusQemuApp.efi"
FLASH_UPDATE_SCREEN_GUID = "B6EB663C-30B5-450D-AE57-D36974D41F4D"


class ScenarioFailure(Exception):
    pass


class Scenario:
    def __init__(self, config, name, extra_files=None, vga=True, bvdt=None, code=None, machine=None):
        """code: the firmware's code image when not config.ovmf_code; machine:
        further Machine arguments (machine_type, extra_args)."""
        files = {"startup.nsh": STARTUP_SCRIPT}
        files.update(extra_files or {})
        bvdt = self.prepare(config, name, files, bvdt)
        code = code or config.ovmf_code
        self.unit1 = os.path.join(self.workdir, "unit1.fd")
        pflash.make_unit1(self.unit1, code, config.ovmf_vars, bvdt)
        self.machine = Machine(self.workdir, ovmf_args(code, self.unit1, self.disk), vga=vga, **(machine or {}))
        self.shell = Shell(self.machine)

    def prepare(self, config, name, files, bvdt):
        """A fresh working folder and the disk with the driver, the application
        and files; returns the BVDT for the flash: the build's default table
        unless the scenario brings its own."""
        if bvdt is None and config.bvdt:
            with open(config.bvdt, "rb") as f:
                bvdt = f.read()
        self.config = config
        self.name = name
        self.failures = []
        self.workdir = os.path.join(config.workdir, name)
        shutil.rmtree(self.workdir, ignore_errors=True)
        os.makedirs(self.workdir)
        self.disk = os.path.join(self.workdir, "disk.img")
        disk.make_fat_disk(self.disk, dict({DRIVER_NAME: config.driver, APP_NAME: config.app}, **files))
        return bvdt

    # --- checks made by the harness itself -------------------------------

    def expect(self, condition, what, quiet=False):
        """A check of the harness; quiet ones are printed only when they fail."""
        if not condition or not quiet:
            print("%s %s" % ("PASS" if condition else "FAIL", what))
        if not condition:
            self.failures.append(what)
        return condition

    def app(self, command, timeout=120):
        """Runs the test application with a command; returns its findings and folds them into the verdict."""
        return self.fold(self.shell.run("fs0:\\%s %s" % (APP_NAME, command), timeout), command)

    def fold(self, output, command):
        """The application's findings in output, folded into the verdict."""
        findings = Findings(output)
        for passed, name, detail in findings.checks:
            self.expect(passed, "%s: %s %s" % (command, name, detail))
        for name, detail in findings.info_lines:
            print("INFO %s: %s %s" % (command, name, detail))
        word = command.split()[0]
        self.expect(any(d[0] == word for d in findings.done), "%s: application reported DONE" % command)
        return findings

    def start_app(self, command):
        """Starts the application with a command and returns at once (for commands driven by keys)."""
        self.machine.send(("fs0:\\%s %s\r" % (APP_NAME, command)).encode("latin-1"))

    def app_finished(self, text):
        """Whether the firmware's prompt is back at the end of text."""
        return text.rstrip().endswith("Shell>")

    def app_until_exit(self, command, timeout=240):
        """Runs an application command that ends the boot itself (through the
        debug-exit port); returns its findings and QEMU's exit status."""
        m = self.machine
        start = len(m.serial)
        m.send(("fs0:\\%s %s\r" % (APP_NAME, command)).encode("latin-1"))
        status = m.wait_exit(timeout)
        return self.fold(m.text(start), command), status

    # --- verdict ----------------------------------------------------------

    def finish(self):
        with open(os.path.join(self.workdir, "serial.log"), "wb") as log:
            log.write(bytes(self.machine.serial))
        if self.failures:
            raise ScenarioFailure("%d check(s) failed" % len(self.failures))


def run(config, name, body, scenario_class=Scenario, **options):
    """Runs body(scenario) on a fresh guest; returns the exit status. A failure prints the serial tail."""
    scenario = None
    try:
        scenario = scenario_class(config, name, **options)
        body(scenario)
        scenario.finish()
        print("scenario %s passed" % name)
        return 0
    except (GuestError, ScenarioFailure) as error:
        print("scenario %s failed: %s" % (name, error))
    except Exception:  # a harness fault is a failure too, with its trace
        traceback.print_exc()
    finally:
        if scenario is not None:
            scenario.machine.close()
    if scenario is not None:
        log_path = os.path.join(scenario.workdir, "serial.log")
        with open(log_path, "wb") as log:
            log.write(bytes(scenario.machine.serial))
        print("---- last lines of the serial console (%s) ----" % log_path)
        print(scenario.machine.tail())
        print("---- end ----")
    sys.stdout.flush()
    return 1
