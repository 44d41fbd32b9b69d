# SPDX-License-Identifier: BSD-2-Clause-Patent
"""One QEMU guest: the serial console on the process's pipes, a side channel
(a debug-console port the test application writes to) and QMP on Unix sockets
that the harness listens on. The firmware and its disk come as QEMU arguments
(OVMF's flash and an IDE disk by default, see ovmf_args). Every wait has a
time-out and none sleeps a fixed time; a failure carries the tail of the
serial log."""
import json
import os
import re
import selectors
import socket
import subprocess
import time

ANSI = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")
SIDE_CHANNEL_PORT = 0xE9
DEBUG_EXIT_PORT = 0xF4


class GuestError(Exception):
    pass


def strip_ansi(data):
    return ANSI.sub(b"", data)


def ovmf_args(code_fd, unit1, disk):
    """OVMF's code read-only as flash unit 0, unit 1 below it, the disk on IDE."""
    return ["-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code_fd,
            "-drive", "if=pflash,format=raw,unit=1,file=" + unit1,
            "-drive", "file=%s,format=raw,if=none,id=disk0" % disk,
            "-device", "ide-hd,drive=disk0,bus=ide.0"]


class Machine:
    def __init__(self, workdir, firmware_args, vga=True, memory_mib=256, extra_args=(), machine_type="q35",
                 serial_only=False):
        self.workdir = workdir
        # A firmware whose console is the serial line alone takes every key from it.
        self.serial_only = serial_only
        # (request, answer) pairs: whenever the guest writes request on the serial line, answer is typed at once.
        self.serial_answers = []
        self._answered_up_to = 0
        self.serial = bytearray()
        self.side = bytearray()
        self.exit_status = None
        self._listeners = {}
        self._connections = {}
        for name in ("side", "qmp"):
            path = os.path.join(workdir, name + ".sock")
            if os.path.exists(path):
                os.unlink(path)
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(path)
            server.listen(1)
            self._listeners[name] = (server, path)
        args = ["qemu-system-x86_64", "-machine", machine_type, "-accel", "tcg", "-m", str(memory_mib),
                "-nodefaults", "-no-user-config", "-display", "none"] + list(firmware_args) + [
                "-serial", "stdio",
                "-chardev", "socket,id=side,path=" + self._listeners["side"][1],
                "-device", "isa-debugcon,iobase=0x%x,chardev=side" % SIDE_CHANNEL_PORT,
                "-chardev", "socket,id=qmp,path=" + self._listeners["qmp"][1],
                "-mon", "chardev=qmp,mode=control",
                "-device", "isa-debug-exit,iobase=0x%x,iosize=0x04" % DEBUG_EXIT_PORT,
                "-net", "none"]
        if vga:
            args += ["-device", "VGA"]
        args += list(extra_args)
        self.args = args
        self._stderr = open(os.path.join(workdir, "qemu.stderr"), "wb")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
                                        cwd=workdir)
        self._selector = selectors.DefaultSelector()
        os.set_blocking(self.process.stdout.fileno(), False)
        self._selector.register(self.process.stdout, selectors.EVENT_READ, "serial")
        for name, (server, _) in self._listeners.items():
            server.setblocking(False)
            self._selector.register(server, selectors.EVENT_READ, "accept-" + name)
        self._qmp_buffer = bytearray()
        self._qmp_ready = False

    # --- the event pump -------------------------------------------------

    def _pump(self, timeout):
        """Reads whatever is available within timeout seconds; False once QEMU has exited."""
        events = self._selector.select(timeout)
        for key, _ in events:
            tag = key.data
            if tag == "serial":
                data = self.process.stdout.read()
                if data:
                    self.serial += data
                    self._answer_requests()
                elif data == b"":
                    self._selector.unregister(self.process.stdout)
            elif tag.startswith("accept-"):
                name = tag[len("accept-"):]
                server = self._listeners[name][0]
                conn, _ = server.accept()
                conn.setblocking(False)
                self._connections[name] = conn
                self._selector.unregister(server)
                self._selector.register(conn, selectors.EVENT_READ, name)
            else:
                conn = self._connections[tag]
                try:
                    data = conn.recv(65536)
                except BlockingIOError:
                    continue
                if not data:
                    self._selector.unregister(conn)
                    continue
                if tag == "side":
                    self.side += data
                else:
                    self._qmp_buffer += data
        if self.process.poll() is not None:
            # Drain what is left on the pipe.
            try:
                rest = self.process.stdout.read()
                if rest:
                    self.serial += rest
            except (ValueError, OSError):
                pass
            self.exit_status = self.process.returncode
            return False
        return True

    def _wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            result = predicate()
            if result:
                return result
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise GuestError("timed out after %.0f s waiting for %s" % (timeout, what))
            if not self._pump(min(remaining, 0.5)):
                result = predicate()
                if result:
                    return result
                raise GuestError("QEMU exited (status %s) while waiting for %s" % (self.exit_status, what))

    # --- serial console -------------------------------------------------

    def _answer_requests(self):
        if not self.serial_answers:
            return
        longest = max(len(request) for request, _ in self.serial_answers)
        window = bytes(self.serial[max(0, self._answered_up_to - longest + 1):])
        base = max(0, self._answered_up_to - longest + 1)
        found = []
        for request, answer in self.serial_answers:
            position = window.find(request)
            while position >= 0:
                if base + position + len(request) > self._answered_up_to:
                    found.append((base + position, answer))
                position = window.find(request, position + 1)
        self._answered_up_to = len(self.serial)
        for _, answer in sorted(found):
            self.send(answer)

    def text(self, start=0):
        """The serial output from byte offset start, without terminal escapes."""
        return strip_ansi(bytes(self.serial[start:])).decode("latin-1")

    def expect(self, pattern, timeout=30, start=0):
        """Waits for a regular expression in the cleaned serial output; returns the match."""
        regex = re.compile(pattern, re.M)
        return self._wait(lambda: regex.search(self.text(start)), timeout, "serial /%s/" % pattern)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.process.stdin.write(data)
        self.process.stdin.flush()

    # --- side channel ---------------------------------------------------

    def expect_side(self, pattern, timeout=30, start=0):
        regex = re.compile(pattern, re.M)
        return self._wait(lambda: regex.search(bytes(self.side[start:]).decode("latin-1")), timeout,
                          "side channel /%s/" % pattern)

    # --- QMP ------------------------------------------------------------

    def _qmp_message(self, timeout):
        def complete():
            if b"\n" in self._qmp_buffer:
                line, _, rest = bytes(self._qmp_buffer).partition(b"\n")
                self._qmp_buffer[:] = rest
                return json.loads(line)
            return None
        return self._wait(complete, timeout, "a QMP message")

    def qmp(self, command, arguments=None, timeout=30):
        self._wait(lambda: "qmp" in self._connections, timeout, "the QMP connection")
        conn = self._connections["qmp"]
        if not self._qmp_ready:
            self._qmp_message(timeout)  # greeting
            conn.sendall(b'{"execute": "qmp_capabilities"}\n')
            while "return" not in self._qmp_message(timeout):
                pass
            self._qmp_ready = True
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        conn.sendall(json.dumps(request).encode() + b"\n")
        while True:
            reply = self._qmp_message(timeout)
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise GuestError("QMP %s: %s" % (command, reply["error"]))

    def send_key(self, key):
        """A key on the PS/2 keyboard (QEMU key names: esc, ret, tab, y, ...)."""
        self.qmp("send-key", {"keys": [{"type": "qcode", "data": key}]})

    # --- end ------------------------------------------------------------

    def wait_exit(self, timeout=30):
        self._wait(lambda: self.process.poll() is not None and self._pump(0) is False or
                   self.process.poll() is not None, timeout, "QEMU to exit")
        self.exit_status = self.process.returncode
        return self.exit_status

    def tail(self, lines=40):
        return "\n".join(self.text().replace("\r", "").splitlines()[-lines:])

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for conn in self._connections.values():
            conn.close()
        for server, path in self._listeners.values():
            server.close()
            if os.path.exists(path):
                os.unlink(path)
        self._stderr.close()
