#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Boots OVMF with the driver in its DXE volume under QEMU and attaches gdb
with the driver's symbols loaded where the firmware placed the image.

  Scripts/debug-qemu.py [--build DIR] [--break WHERE]... [--shell CMD]... [--from-reset] [--batch]

The firmware's own Shell tells where the image lies (dh -v on the handle that
carries FLASH_UPDATE_SCREEN_PROTOCOL: ImageBase); gdb gets the DWARF side file
<build>/Driver/FlashUpdateScreenDxe.debug offset to that address.

  --break WHERE   a function name (found by pattern: gdb does not demangle the
                  Microsoft-style names of C++ functions) or FILE:LINE
  --shell CMD     typed into the Shell once gdb holds its breakpoints; $HANDLE
                  stands for the driver's handle (e.g. --shell 'unload -n $HANDLE')
  --from-reset    boot a second time, stopped at the reset vector, with hardware
                  breakpoints, to debug the start-up chain while the DXE core
                  dispatches the driver (the image lands at the same address on
                  every boot of the same firmware image)
  --gdb CMD       a gdb command run after the first stop (with --batch: then gdb ends)
  --batch         run gdb without a terminal and print what it says (for tests)
The Shell's output goes to <build>/Platform/OVMF/debug-serial.log.
"""
import argparse
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "Tools", "Ffs"))
import InsertIntoOvmf  # noqa: E402

PROTOCOL_GUID = "B6EB663C-30B5-450D-AE57-D36974D41F4D"
OVMF_CODE = "/usr/share/OVMF/OVMF_CODE.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS.fd"
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def firmware_with_driver(build):
    """<build>/Platform/OVMF/OVMF_CODE.fd, made anew when the driver's file is newer."""
    ffs = os.path.join(build, "Platform", "FlashUpdateScreenDxe", "FlashUpdateScreenDxe.ffs")
    out = os.path.join(build, "Platform", "OVMF", "OVMF_CODE.fd")
    if not os.path.exists(ffs):
        raise Failure("%s is missing: build the image first (cmake --build %s)" % (ffs, build))
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(ffs):
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if InsertIntoOvmf.main(["--code", OVMF_CODE, "--out", out, ffs]):
            raise Failure("cannot insert the driver into %s" % OVMF_CODE)
    return out


def image_base(path):
    with open(path, "rb") as source:
        data = source.read(0x400)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<Q", data, pe + 24 + 24)[0]


class Machine:
    """One QEMU run: serial on pipes (logged), gdb stub on a port."""

    def __init__(self, firmware, work, log_path, stopped=False):
        self.work = work
        vars_copy = os.path.join(work, "vars.fd")
        shutil.copyfile(OVMF_VARS, vars_copy)
        self.gdb_port = free_port()
        command = ["qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256", "-net", "none",
                   "-display", "none", "-serial", "stdio", "-monitor", "none",
                   "-gdb", "tcp:127.0.0.1:%d" % self.gdb_port,
                   "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=%s" % firmware,
                   "-drive", "if=pflash,format=raw,unit=1,file=%s" % vars_copy]
        if stopped:
            command.append("-S")
        self.log = open(log_path, "wb")
        # A session of its own, so that Ctrl-C in gdb does not end QEMU.
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.output = b""

    def pump(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if ready:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise Failure("QEMU ended:\n" + self.text()[-2000:])
            self.output += chunk
            self.log.write(chunk)
            self.log.flush()

    def wait_for(self, pattern, timeout, start=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            match = re.search(pattern, ANSI.sub(b"", self.output[start:]))
            if match:
                return match
            self.pump(0.2)
        raise Failure("no %r on the serial console within %d s; its tail:\n%s" % (
            pattern, timeout, self.text()[-2000:]))

    def text(self):
        return ANSI.sub(b"", self.output).decode("latin-1")

    def type(self, line):
        # The Shell reads the serial port one character at a time.
        for char in line + "\r":
            self.process.stdin.write(char.encode())
            self.process.stdin.flush()

    def shell(self, command, timeout=30):
        start = len(self.output)
        self.type(command)
        self.wait_for(rb"\n\s*Shell> $|\nShell> ", timeout, start)
        return ANSI.sub(b"", self.output[start:]).decode("latin-1")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()


def find_driver(machine):
    machine.wait_for(rb"Shell> ", 120)
    listing = machine.shell("dh -v -p %s" % PROTOCOL_GUID)
    handle = re.search(r"^\s*([0-9A-Fa-f]+): %s" % PROTOCOL_GUID, listing, re.M)
    base = re.search(r"ImageBase\.+: ([0-9A-Fa-f]+)", listing)
    if not handle or not base:
        raise Failure("the Shell found no handle with %s:\n%s" % (PROTOCOL_GUID, listing))
    return handle.group(1), int(base.group(1), 16)


def breakpoint_locations(debug_file, breaks):
    """gdb locations for the requested places: FILE:LINE as given, a function
    name as the symbol gdb knows it by (C++ functions go by their
    Microsoft-style linkage names, which gdb does not demangle)."""
    locations = []
    for where in breaks:
        if ":" in where:
            locations.append(where)
            continue
        probe = subprocess.run(["gdb", "-nx", "-batch", "-ex", "add-symbol-file %s -o 0" % debug_file,
                                "-ex", "info functions %s" % where],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        names = [name for name in re.findall(r"^\d+:\t.*?([^\s*&]+)\(", probe.stdout.decode(), re.M)
                 if name == where or name.startswith("?%s@" % where)]
        if not names:
            raise Failure("no function %s in %s" % (where, debug_file))
        locations += ["'%s'" % name for name in names]
    return locations


def gdb_script(debug_file, offset, port, locations, hardware, after, ready):
    lines = ["set pagination off", "set confirm off", "target remote 127.0.0.1:%d" % port,
             "add-symbol-file %s -o %d" % (debug_file, offset),
             # The debug information names sources relative to the folder the image was compiled in.
             "directory %s" % os.path.dirname(debug_file),
             # fbreak, fhbreak and fprint: C++ names by their plain names.
             "source %s" % os.path.join(ROOT, "Scripts", "gdb-efi.py")]
    # Before the DXE core copies the image in, only hardware breakpoints survive.
    lines += ["%s %s" % ("hbreak" if hardware else "break", where) for where in locations]
    # The machine is stopped until "continue"; the file tells that the breakpoints are in.
    return "\n".join(lines + ["shell touch %s" % ready, "continue"] + after) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "host"))
    parser.add_argument("--break", dest="breaks", action="append", default=[])
    parser.add_argument("--shell", dest="shell", action="append", default=[])
    parser.add_argument("--gdb", action="append", default=[])
    parser.add_argument("--from-reset", action="store_true")
    parser.add_argument("--batch", action="store_true")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    debug_file = os.path.join(build, "Driver", "FlashUpdateScreenDxe.debug")
    if not os.path.exists(debug_file):
        print("debug-qemu: %s is missing: build the image first" % debug_file, file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="debug-qemu-")
    machines = []
    try:
        firmware = firmware_with_driver(build)
        log_path = os.path.join(build, "Platform", "OVMF", "debug-serial.log")
        machine = Machine(firmware, work, log_path)
        machines.append(machine)
        handle, base = find_driver(machine)
        offset = base - image_base(debug_file)
        print("debug-qemu: driver handle %s, image at 0x%X" % (handle, base), flush=True)
        locations = breakpoint_locations(debug_file, args.breaks or (["ImageEntry"] if args.from_reset else []))
        if args.from_reset:
            machine.stop()
            machine = Machine(firmware, work, log_path, stopped=True)
            machines.append(machine)
        ready = os.path.join(work, "gdb-ready")
        script = gdb_script(debug_file, offset, machine.gdb_port, locations, args.from_reset, args.gdb, ready)
        script_path = os.path.join(work, "gdb-commands")
        with open(script_path, "w") as out:
            out.write(script)
        gdb_command = ["gdb", "-nx", "-q"] + (["-batch"] if args.batch else []) + ["-x", script_path]
        if args.batch:
            gdb = subprocess.Popen(gdb_command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        else:
            # Ctrl-C belongs to gdb (it stops the machine); not to this script.
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            gdb = subprocess.Popen(gdb_command)
        # What is typed once gdb holds its breakpoints runs into them.
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            if time.monotonic() > deadline or gdb.poll() is not None:
                raise Failure("gdb did not attach")
            machine.pump(0.1)
        for command in args.shell:
            machine.type(command.replace("$HANDLE", handle))
        while gdb.poll() is None:
            machine.pump(0.1)
        if args.batch:
            sys.stdout.write(gdb.stdout.read().decode("utf-8", "replace"))
        return gdb.returncode
    except Failure as error:
        print("debug-qemu: %s" % error, file=sys.stderr)
        return 1
    finally:
        for machine in machines:
            machine.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
