# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Driving the update screen: keys are typed one at a time, each when the
test application reports on the side channel that the driver waits for the
next key; with each report comes the recorded grid of the console as the
driver left it."""
import re

from .markers import Findings

GRID = re.compile(r"GRID (\d+) (\d+)\n")

# Keys by name; anything else is typed as itself over the serial console.
# ESC goes through the PS/2 keyboard: on the serial console a lone ESC is
# only recognised after about two seconds.
# DEL (0x7F) is the other byte a terminal sends for Backspace.
SERIAL_KEYS = {"TAB": b"\t", "ENTER": b"\r", "BS": b"\x08", "DEL": b"\x7f", "SPACE": b" ", "ESC": b"\x1b"}
QMP_KEYS = {"ESC": "esc"}


class Grid:
    def __init__(self, columns, rows, text, attributes):
        self.columns = columns
        self.rows = rows
        self.text = text              # list of strings, one per row
        self.attributes = attributes  # list of lists of ints

    def char(self, column, row):
        return self.text[row][column]

    def attr(self, column, row):
        return self.attributes[row][column]

    def at(self, column, row, length):
        return self.text[row][column:column + length]

    def dump(self):
        return "\n".join(self.text)


def parse_grids(side_text):
    grids = []
    position = 0
    while True:
        match = GRID.search(side_text, position)
        if not match:
            return grids
        columns, rows = int(match.group(1)), int(match.group(2))
        lines = side_text[match.end():].split("\n")
        if len(lines) < 2 * rows + 1 or lines[2 * rows] != "END":
            return grids
        text = lines[:rows]
        attributes = [[int(line[2 * i:2 * i + 2], 16) for i in range(columns)] for line in lines[rows:2 * rows]]
        grids.append(Grid(columns, rows, text, attributes))
        position = match.end() + sum(len(l) + 1 for l in lines[:2 * rows + 1])


def send_key(machine, key):
    if key in QMP_KEYS and not machine.serial_only:
        machine.send_key(QMP_KEYS[key])
    else:
        machine.send(SERIAL_KEYS.get(key, key.encode("latin-1")))


def run_screen(scenario, files, keys, timeout=120):
    """Runs the application's screen command with the provider's file list;
    types keys; returns (findings, grids before each key, final grid)."""
    m = scenario.machine
    side_start = len(m.side)
    serial_start = len(m.serial)
    scenario.start_app("screen " + ",".join(files))
    for index, key in enumerate(keys):
        m.expect_side(r"^WAIT %d$" % index, timeout, start=side_start)
        send_key(m, key)
    m.expect_side(r"^SCREEN-END$", timeout, start=side_start)

    def done():
        text = m.text(serial_start)
        return "@@FUS DONE screen" in text and scenario.app_finished(text)
    m._wait(done, timeout, "the screen command to finish")
    side = bytes(m.side[side_start:]).decode("utf-8", errors="replace")
    grids = parse_grids(side)
    findings = Findings(m.text(serial_start))
    for passed, name, detail in findings.checks:
        scenario.expect(passed, "screen %s: %s %s" % (",".join(files), name, detail))
    for name, detail in findings.info_lines:
        print("INFO screen: %s %s" % (name, detail))
    return findings, grids[:-1], grids[-1] if grids else None
