# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The self-test image on OVMF: the driver's format engine (every combination
of format and output width), BVDT reader, update-image validation and
boot-script entry encoding, built with the image's own flags and calling
convention, run their tables inside the firmware; every vector must pass
there and give the same result, line for line, as the same tables on the
host."""
import subprocess

from harness.markers import Findings

SELFTEST_NAME = "FusSelfTest.efi"


def options(config):
    return {"extra_files": {SELFTEST_NAME: config.selftest_image}}


def run(s):
    s.shell.boot()
    guest = Findings(s.shell.run("fs0:\\" + SELFTEST_NAME, timeout=120))
    for passed, name, detail in guest.checks:
        s.expect(passed, "in the image: %s gave %s" % (name, detail), quiet=True)
    s.expect(any(d[0] == "selftest" for d in guest.done), "the self-test image reported DONE")
    run = subprocess.run([s.config.selftest_host], capture_output=True, text=True, timeout=120)
    host = Findings(run.stdout)
    host_ran = run.returncode == 0 and len(host.checks) > 0
    s.expect(host_ran, "the host runs the same tables" + ("" if host_ran else ": " + (run.stdout + run.stderr)[-300:]))
    in_image = [(name, detail) for _, name, detail in guest.checks]
    on_host = [(name, detail) for _, name, detail in host.checks]
    for image_line, host_line in zip(in_image, on_host):
        s.expect(image_line == host_line, "image %s, host %s" % (image_line, host_line), quiet=True)
    s.expect(len(in_image) == len(on_host), "%d vectors in the image, %d on the host" % (len(in_image), len(on_host)))
    s.expect(in_image == on_host, "every vector gives the host's result inside the image")
