# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The firmware's console where ours could differ: the mode list and the
edges of the text output (reported), and the key codes typed keys arrive as,
over the serial terminal and over the PS/2 keyboard (checked against the
codes UEFI defines, which the emulated console's scripted keys carry)."""
import re


# (how it is typed, the bytes or QMP key, the code (scan, char) it must arrive as)
KEYS = [
    ("serial TAB", b"\t", (0, 0x09)),
    ("serial ENTER", b"\r", (0, 0x0D)),
    ("serial backspace", b"\x08", (0, 0x08)),
    ("serial letter", b"a", (0, 0x61)),
    ("serial up", b"\x1b[A", (0x01, 0)),
    ("serial down", b"\x1b[B", (0x02, 0)),
    ("serial right", b"\x1b[C", (0x03, 0)),
    ("serial left", b"\x1b[D", (0x04, 0)),
    ("PS/2 ESC", "esc", (0x17, 0)),
    ("PS/2 backspace", "backspace", (0, 0x08)),
    ("PS/2 TAB", "tab", (0, 0x09)),
    ("PS/2 ENTER", "ret", (0, 0x0D)),
    ("PS/2 up", "up", (0x01, 0)),
    ("PS/2 letter", "y", (0, 0x79)),
]
# Reported, not checked: what a terminal's DEL byte (its usual backspace) becomes.
DEL_BYTE = b"\x7f"


def run(s):
    m = s.machine
    s.shell.boot()
    s.app("console-probe")
    side_start = len(m.side)
    serial_start = len(m.serial)
    count = len(KEYS) + 1
    m.send(("fs0:\\FusQemuApp.efi console-probe keys %d\r" % count).encode())
    for index, (_, key, _) in enumerate(KEYS + [("serial DEL", DEL_BYTE, None)]):
        m.expect_side(r"^WAIT %d$" % index, 60, start=side_start)
        if isinstance(key, bytes):
            m.send(key)
        else:
            m.send_key(key)
    m._wait(lambda: "@@FUS DONE console-probe" in m.text(serial_start), 60, "the key probe to finish")
    delivered = re.findall(r"@@FUS INFO key (\d+) scan ([0-9A-F]+) char ([0-9A-F]+)", m.text(serial_start))
    codes = [(int(scan, 16), int(char, 16)) for _, scan, char in delivered]
    for index, (name, _, want) in enumerate(KEYS):
        got = codes[index] if index < len(codes) else None
        shown = "scan %X char %X" % got if got else "nothing"
        s.expect(got == want, "%s arrives as %s (want scan %X char %X)" % (name, shown, want[0], want[1]))
    if len(codes) > len(KEYS):
        print("INFO a terminal's DEL byte (0x7F) arrives as scan %X char %X" % codes[len(KEYS)])
