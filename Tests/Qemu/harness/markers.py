# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The test application's findings: marker lines on the serial console."""
import re

# A marker need not start its line: the screen leaves the cursor mid-row. A
# console that turns every line feed into CR LF (U-Boot's) ends them "\r\r\n".
LINE = re.compile(r"@@FUS (CHECK|INFO|DONE) ([^\r\n]*?)[ \t]*(?:\r*\n|$)")


class Findings:
    def __init__(self, text):
        self.checks = []   # (passed, name, detail)
        self.info = {}     # name -> detail (the last one wins)
        self.info_lines = []  # (name, detail) in order
        self.done = []     # (command, checks, failed)
        for kind, rest in LINE.findall(text):
            if kind == "CHECK":
                verdict, _, rest = rest.partition(" ")
                name, _, detail = rest.partition(" ")
                self.checks.append((verdict == "PASS", name, detail))
            elif kind == "INFO":
                name, _, detail = rest.partition(" ")
                self.info[name] = detail
                self.info_lines.append((name, detail))
            else:
                match = re.match(r"(\S+) checks=(\d+) failed=(\d+)", rest)
                if match:
                    self.done.append((match.group(1), int(match.group(2)), int(match.group(3))))

    def failed(self):
        return [c for c in self.checks if not c[0]]
