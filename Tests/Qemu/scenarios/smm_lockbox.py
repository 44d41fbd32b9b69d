# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The lock boxes on a real SMM lock-box handler: OVMF's SMM build
(OVMF_CODE_4M.secboot.fd, q35 with SMM) with the lock-box test driver in its
DXE volume. The driver's boot-script library, dispatched with a record of its
own, closes and saves the table at the DXE SMM ready-to-lock event before the
platform locks SMM: all three lock boxes hold the closed table and its
address. The lock-box sequence before and after the lock answers line for
line as the emulated handler answers it on the host. Then an S3 cycle: the
waking vector and the sleep type written with the Shell's mm, QMP
system_wakeup, and the two restore-in-place lock boxes put the table and the
record's table address back over bytes changed before the sleep."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools", "Ffs"))
import InsertIntoOvmf  # noqa: E402

PREFIX = "@@SMMLB "
SLEEP_ENABLE = 1 << 13
SLEEP_TYPE_MASK = 7 << 10
S3_SLEEP_TYPE = 1 << 10  # QEMU's \_S3 package


def options(config):
    """OVMF's SMM code image with the test driver put into its DXE volume."""
    with open(config.ovmf_code, "rb") as source:
        image = source.read()
    with open(config.smm_driver_ffs, "rb") as source:
        ffs = source.read()
    code = os.path.join(config.workdir, "OVMF_CODE_4M.secboot.smm-lockbox.fd")
    os.makedirs(config.workdir, exist_ok=True)
    with open(code, "wb") as out:
        out.write(InsertIntoOvmf.insert(image, [ffs])[0])
    # The variable store must be SMM's to write: secure flash, as the SMM build requires.
    return {"code": code, "vga": False,
            "machine": {"machine_type": "q35,smm=on",
                        "extra_args": ["-global", "driver=cfi.pflash01,property=secure,value=on"]}}


def driver_lines(s):
    return [line[len(PREFIX):] for line in bytes(s.machine.side).decode("latin-1").splitlines()
            if line.startswith(PREFIX)]


def field(lines, name):
    """The words after the first line that starts with name, or None."""
    for line in lines:
        words = line.split()
        if words and words[0] == name:
            return words[1:]
    return None


def dmem(s, address, size):
    """size bytes of guest memory, read with the Shell's dmem."""
    output = s.shell.run("dmem %X %X" % (address, size))
    data = bytearray()
    for line in output.splitlines():
        row = re.match(r"\s*[0-9A-Fa-f]{8,16}: ((?:[0-9A-Fa-f]{2}[ -]){1,16})", line)
        if row:
            data += bytes(int(pair, 16) for pair in re.findall(r"[0-9A-Fa-f]{2}", row.group(1)))
    return bytes(data[:size])


def u(data, offset, size):
    return int.from_bytes(data[offset:offset + size], "little")


def acpi_sleep_registers(s):
    """(FACS address, PM1a control port) from the ACPI tables the firmware published."""
    listing = s.shell.run("dmem")
    found = re.search(r"ACPI 2\.0 Table\s+([0-9A-Fa-f]+)", listing)
    if not s.expect(found is not None, "the system table names the ACPI 2.0 tables"):
        return None
    rsdp = dmem(s, int(found.group(1), 16), 36)
    xsdt = u(rsdp, 24, 8)
    length = u(dmem(s, xsdt, 8), 4, 4)
    entries = dmem(s, xsdt, length)
    for offset in range(36, length, 8):
        table = u(entries, offset, 8)
        if dmem(s, table, 4) == b"FACP":
            fadt = dmem(s, table, 140)
            return u(fadt, 36, 4) or u(fadt, 132, 8), u(fadt, 64, 4)
    s.expect(False, "the XSDT lists a FADT")
    return None


def pmem(s, address, size):
    path = os.path.join(s.workdir, "memory.bin")
    s.machine.qmp("pmemsave", {"val": address, "size": size, "filename": path})
    with open(path, "rb") as dump:
        return dump.read()


def s3_cycle(s, lines):
    table = field(lines, "table")
    record = field(lines, "record")
    wake = field(lines, "wake")
    reported = bool(table and record and wake and wake[0] != "none")
    if not s.expect(reported, "the driver reported its table, record and waking vector%s" %
                    ("" if reported else ": %s %s %s" % (table, record, wake))):
        return
    table_address, table_size, table_bytes = int(table[0], 16), int(table[1], 16), bytes.fromhex(table[2])
    record_address, record_bytes = int(record[0], 16), bytes.fromhex(record[1])
    registers = acpi_sleep_registers(s)
    if registers is None:
        return
    facs, pm1a_control = registers
    s.shell.run("mm %X %X -w 4 -MEM -n" % (facs + 12, int(wake[0], 16)))
    s.expect(u(dmem(s, facs, 16), 12, 4) == int(wake[0], 16), "the FACS waking vector names the driver's code")
    # Changed in memory: the first entry and the record's table address; only the lock boxes can put them back.
    changed_at = table_address + 16
    s.shell.run("mm %X 0 -w 8 -MEM -n" % changed_at)
    s.shell.run("mm %X 0 -w 8 -MEM -n" % record_address)
    s.expect(dmem(s, changed_at, 8) == bytes(8) and dmem(s, record_address, 8) == bytes(8),
             "the table's first entry and the record's address are zero before the sleep")
    control = int(re.search(r":\s*0x([0-9A-Fa-f]+)", s.shell.run("mm %X -w 2 -IO -n" % pm1a_control)).group(1), 16)
    start = len(s.machine.side)
    s.machine.send("mm %X %X -w 2 -IO -n\r" % (pm1a_control, control & ~SLEEP_TYPE_MASK | S3_SLEEP_TYPE |
                                                 SLEEP_ENABLE))
    s.machine._wait(lambda: s.machine.qmp("query-status")["status"] == "suspended", 60, "the guest to suspend")
    s.machine.qmp("system_wakeup")
    s.machine.expect_side(r"@@SMMLB woke", 120, start)
    s.expect(True, "S3 resume reached the driver's waking vector")
    s.expect(pmem(s, table_address, table_size) == table_bytes,
             "after S3 the table holds its saved %d bytes again (script lock box, restored in place)" % table_size)
    s.expect(pmem(s, record_address, 8) == record_bytes,
             "after S3 the record holds the table's address again (address lock box, restored in place)")
    markers = field(lines, "markers")
    if markers:
        print("INFO entries the table records, after the resume (the firmware's executor runs its own script): %s"
              % pmem(s, int(markers[0], 16), 12).hex())


def run(s):
    s.shell.boot()
    lines = driver_lines(s)
    s.expect("loaded" in lines, "the firmware dispatched the lock-box test driver from its DXE volume")
    s.expect(field(lines, "startup") == ["0x0000000000000000"], "boot-script start-up with the driver's own record")
    s.expect([line for line in lines if line.startswith("record-entry")] == ["record-entry 0x0000000000000000"] * 3,
             "three entries recorded")
    table = field(lines, "table")
    if s.expect(table is not None, "the table was closed at ready-to-lock"):
        closed = bytes.fromhex(table[2])
        s.expect(len(closed) == 13 + 3 * 23 + 3 and closed[-3:] == b"\xff\x00\x03",
                 "closed: header, three entries and the terminator (%d bytes)" % len(closed))
        for name, content in (("script", table[2]), ("copy", table[2]), ("address", field(lines, "record")[1])):
            box = [line.split()[2:] for line in lines if line.startswith("box %s " % name)]
            saved = box == [["0x0000000000000000", content]]
            s.expect(saved, "the %s lock box was saved before the lock and holds what was saved%s" %
                     (name, "" if saved else ": %s" % box))
    s.expect(field(lines, "same-tpl-save") == ["0x800000000000000F"],
             "a save at TPL_CALLBACK armed after the platform's notification is refused: %s"
             % field(lines, "same-tpl-save"))
    in_firmware = [line for line in lines if line.startswith(("before-lock ", "after-lock "))]
    host = subprocess.run([s.config.smm_host], capture_output=True, text=True, timeout=60)
    on_host = host.stdout.splitlines()
    s.expect(host.returncode == 0 and on_host, "the host runs the same sequence: " + host.stderr[-300:])
    for firmware_line, host_line in zip(in_firmware, on_host):
        s.expect(firmware_line == host_line, "OVMF %s, emulated %s" % (firmware_line, host_line), quiet=True)
    s.expect(in_firmware == on_host and "done" in lines,
             "the emulated handler answers the sequence as OVMF's does (%d answers)" % len(in_firmware))
    s3_cycle(s, lines)
