# SPDX-License-Identifier: BSD-2-Clause-Patent
"""gdb commands for our EFI images, whose C++ names gdb knows only by their
Microsoft-style linkage names (it does not demangle them):

  fbreak NAME          break on the function NAME
  fhbreak NAME         the same as a hardware breakpoint
  fprint NAME[REST]    print the variable NAME, REST appended (e.g. fprint mScript.State->Locked)
  fwatch NAME[REST]    watch that location (hardware watchpoint)

Sourced by Scripts/debug-qemu.py; `source Scripts/gdb-efi.py` in any gdb session."""
import re

import gdb


def linkage_names(kind, name):
    listing = gdb.execute("info %s %s" % (kind, name), to_string=True)
    found = re.findall(r"^\d+:\t.*?([^\s*&(]+)(?:\(|;)", listing, re.M)
    return [n for n in found if n == name or n.startswith("?%s@" % name)]


class FunctionBreak(gdb.Command):
    def __init__(self, command, hardware):
        super().__init__(command, gdb.COMMAND_BREAKPOINTS)
        self.hardware = hardware

    def invoke(self, argument, from_tty):
        if not re.match(r"^[A-Za-z_]\w*$", argument.strip()):
            raise gdb.GdbError("usage: %s NAME" % ("fhbreak" if self.hardware else "fbreak"))
        names = linkage_names("functions", argument.strip())
        if not names:
            raise gdb.GdbError("no function %s" % argument)
        for name in names:
            gdb.execute("%s '%s'" % ("hbreak" if self.hardware else "break", name))


class VariableCommand(gdb.Command):
    """A gdb command applied to an expression that starts with a variable's plain name."""

    def __init__(self, command, gdb_command):
        super().__init__(command, gdb.COMMAND_DATA)
        self.gdb_command = gdb_command

    def invoke(self, argument, from_tty):
        match = re.match(r"\s*([*&(]*)([A-Za-z_]\w*)(.*)$", argument)
        if not match:
            raise gdb.GdbError("usage: [*&(]NAME[REST]")
        names = linkage_names("variables", match.group(2))
        if not names:
            raise gdb.GdbError("no variable %s" % match.group(2))
        gdb.execute("%s %s'%s'%s" % (self.gdb_command, match.group(1), names[0], match.group(3)))


FunctionBreak("fbreak", False)
FunctionBreak("fhbreak", True)
VariableCommand("fprint", "print")
VariableCommand("fwatch", "watch -l")
