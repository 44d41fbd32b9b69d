# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Loading the image from the Shell: it starts, its protocol can be located
and used, and a second load of the same file is refused while the first copy
keeps working."""
import re

from harness.scenario import DRIVER_NAME


def run(s):
    s.shell.boot()
    # Ten copies loaded and unloaded first, each measuring the TSC afresh:
    # every figure within 1,000 ppm of the application's; the spread is printed.
    s.app("tsc-loads")
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect(re.search(r"loaded at [0-9A-Fa-f]+ - Success", output) is not None, "first load: " + output)
    s.app("probe-first")
    # This copy finds the table the last of those published; the application measures again over 100 ms.
    s.app("tsc")
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Already started" in output, "second load refused: " + output)
    s.app("probe-second")
