# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A picture of the update screen: the image loaded from the Shell, the
screen opened with the sample update chosen, and QEMU's display saved through
QMP screendump, then turned into a PNG. Not a test: `--output` names the PNG."""
import os

from harness import png
from harness.scenario import DRIVER_NAME
from harness.screen import send_key
from .screen import extra_files


def options(config):
    return {"extra_files": extra_files(config)}


def run(s):
    output_png = s.config.output or os.path.join(s.workdir, "update-screen.png")
    m = s.machine
    s.shell.boot()
    out = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Success" in out, "load: " + out)
    side_start = len(m.side)
    m.send(b"fs0:\\FusQemuApp.efi screen TavroUpdate.efi\r")
    # First key: the automatic selection delivers the sample; the screen then shows it with Start focused.
    m.expect_side(r"^WAIT 0$", 60, start=side_start)
    send_key(m, "x")
    m.expect_side(r"^WAIT 1$", 60, start=side_start)
    ppm = os.path.join(s.workdir, "update-screen.ppm")
    m.qmp("screendump", {"filename": ppm})
    width, height = png.ppm_to_png(ppm, output_png)
    print("saved %s (%dx%d)" % (output_png, width, height))
    # Leave by Cancel: TAB from Start reaches it.
    send_key(m, "TAB")
    m.expect_side(r"^WAIT 2$", 60, start=side_start)
    send_key(m, "ENTER")
    m.expect_side(r"^SCREEN-END$", 60, start=side_start)
