# SPDX-License-Identifier: BSD-2-Clause-Patent
"""U-Boot's EFI loader under QEMU as a second firmware: the same guest
machinery, disk tools and findings as on OVMF (Tests/Qemu/harness), with
U-Boot's ROM as the BIOS, a virtio disk, and its `=> ` prompt in place of the
UEFI Shell. U-Boot's console is the serial line alone: every key goes over it,
and its question for the terminal's size is answered (or not) by the harness."""
import os
import re
import time

from harness.machine import Machine, GuestError
from harness.scenario import Scenario, DRIVER_NAME, APP_NAME
from harness.shell import Shell

PROMPT = "=> "
PROMPT_AT_END = re.compile(r"\n=> ?\Z")
ROM_SIZE = 4 * 1024 * 1024
ROM_BASE = (1 << 32) - ROM_SIZE
BVDT_ADDRESS = 0xFFDAB000
SIZE_REQUEST = b"\x1b[6n"
# U-Boot's answer to a failed bootefi: "## Application failed, r = N" (decimal).
FAILED = re.compile(r"## Application failed, r = (\d+)")
EFI_ALREADY_STARTED = 20


def make_rom(path, rom, bvdt=None):
    """U-Boot's ROM padded to 4 MiB with 0xFF in front, so that the BVDT's fixed
    address falls into the padding; U-Boot boots from its end as before."""
    with open(rom, "rb") as f:
        code = f.read()
    image = bytearray(b"\xff" * (ROM_SIZE - len(code))) + code
    if bvdt is not None:
        offset = BVDT_ADDRESS - ROM_BASE
        if offset + len(bvdt) > ROM_SIZE - len(code):
            raise ValueError("the BVDT at 0x%X would overlap U-Boot's ROM" % BVDT_ADDRESS)
        image[offset:offset + len(bvdt)] = bvdt
    with open(path, "wb") as f:
        f.write(image)


class Prompt(Shell):
    """U-Boot's command prompt over the serial console; commands are typed and
    read back as in the UEFI Shell."""

    def boot(self, timeout=60):
        m = self.machine
        m.expect(r"Hit any key to stop autoboot", timeout)
        m.send(b" ")
        m.expect(r"^=> ", timeout)
        output = self.run("virtio scan")
        if "rror" in output:
            raise GuestError("virtio scan: " + output)

    def prompt_position(self, output):
        end = PROMPT_AT_END.search(output)
        return end.start() if end else -1

    def load(self, name):
        output = self.run("load virtio 0 ${loadaddr} " + name)
        if "bytes read" not in output:
            raise GuestError("load %s: %s" % (name, output))
        return output

    def prepare_app(self, command):
        self.load(APP_NAME)
        # The application takes its first word as its own name, as the Shell passes it.
        self.run("setenv bootargs %s %s" % (APP_NAME, command))

    def bootefi(self, timeout=120):
        return self.run("bootefi ${loadaddr}", timeout)


def status_of(output):
    """The EFI status of a bootefi as U-Boot reports it: 0 when it printed no failure."""
    failed = FAILED.search(output)
    return int(failed.group(1)) if failed else 0


class UBootScenario(Scenario):
    """One guest on U-Boot; the checks, findings and verdict are the OVMF scenario's."""

    def __init__(self, config, name, extra_files=None, bvdt=None, terminal=None, machine_type="q35"):
        bvdt = self.prepare(config, name, extra_files or {}, bvdt)
        self.rom = os.path.join(self.workdir, "u-boot.rom")
        make_rom(self.rom, config.rom, bvdt)
        firmware = ["-bios", self.rom,
                    "-drive", "file=%s,format=raw,if=none,id=disk0" % self.disk,
                    # Slot 1 is where U-Boot's board description expects the ISA bridge.
                    "-device", "virtio-blk-pci,drive=disk0,addr=0x2"]
        self.machine = Machine(self.workdir, firmware, vga=False, memory_mib=512, machine_type=machine_type,
                               serial_only=True)
        if terminal is not None:
            # U-Boot asks once, at its first EFI use; an answer adds the size as console mode 2.
            columns, rows = terminal
            self.machine.serial_answers.append((SIZE_REQUEST, b"\x1b[%d;%dR" % (rows, columns)))
        self.shell = self.prompt = Prompt(self.machine)

    def load_driver(self):
        """Loads and starts the driver image with bootefi; its entry status and the seconds it took."""
        self.prompt.load(DRIVER_NAME)
        started = time.monotonic()
        output = self.prompt.bootefi()
        return status_of(output), time.monotonic() - started

    def app_output(self, command, timeout=120):
        self.prompt.prepare_app(command)
        return self.prompt.bootefi(timeout)

    def app(self, command, timeout=120):
        return self.fold(self.app_output(command, timeout), command)

    def start_app(self, command):
        self.prompt.prepare_app(command)
        self.machine.send(b"bootefi ${loadaddr}\r")

    def app_finished(self, text):
        return text.rstrip().endswith(PROMPT.rstrip())
