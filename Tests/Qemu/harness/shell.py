# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The UEFI Shell over the serial console: boot to its prompt, type commands,
and read what they print."""
import re

from .machine import GuestError

PROMPT = "Shell> "
READY_MARK = "FUS-SHELL-READY"
# startup.nsh only announces that the Shell has taken over the console.
STARTUP_SCRIPT = b"echo " + READY_MARK.encode() + b"\r\n"


class Shell:
    def __init__(self, machine):
        self.machine = machine

    def boot(self, timeout=90):
        m = self.machine
        # The Shell waits five seconds for ESC before running startup.nsh; any other key goes on at once.
        m.expect(r"startup\.nsh", timeout)
        m.send(b"\r")
        mark = re.compile(r"^" + READY_MARK + r"\s*$", re.M)

        def prompt_after_mark():
            found = mark.search(m.text())
            return found is not None and PROMPT in m.text()[found.end():]
        m._wait(prompt_after_mark, timeout, "the Shell prompt after startup.nsh")

    def run(self, command, timeout=60):
        """Types command and returns its output (the text between the echo and the next prompt)."""
        m = self.machine
        start = len(m.serial)
        m.send(command.encode("latin-1") + b"\r")

        def finished():
            text = m.text(start)
            echo = text.find(command)
            if echo < 0:
                return None
            rest = text[echo + len(command):]
            prompt = self.prompt_position(rest)
            if prompt < 0:
                return None
            return rest[:prompt]
        output = m._wait(finished, timeout, "the firmware to finish '%s'" % command)
        return output.replace("\r", "").strip("\n")

    def prompt_position(self, output):
        """Where the prompt that ends a command's output starts in output, or -1."""
        return output.find(PROMPT)

    def handle_of(self, guid, timeout=30):
        """The Shell's handle number of the one handle carrying the protocol GUID."""
        output = self.run("dh -p " + guid, timeout)
        found = re.findall(r"^\s*([0-9A-Fa-f]+): ", output, re.M)
        if len(found) != 1:
            raise GuestError("expected one handle with %s, got:\n%s" % (guid, output))
        return found[0]
