# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Unloading: the Shell's `unload` removes the protocol and leaves nothing of
the image that can still run; many load/unload cycles in one boot leave no
more behind than a load publishes on purpose."""
import re

from harness.scenario import DRIVER_NAME, FLASH_UPDATE_SCREEN_GUID


def run(s):
    s.shell.boot()
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Success" in output, "load: " + output)
    s.app("probe-first")
    handle = s.shell.handle_of(FLASH_UPDATE_SCREEN_GUID)
    output = s.shell.run("unload -n " + handle)
    s.expect(re.search(r"[Ss]uccess", output) is not None, "unload -n %s: %s" % (handle, output))
    s.app("after-unload")


# What one load publishes for good and a later copy does not reuse: its two
# HII string package lists (2,929 and 16,145 bytes as built), which the HII
# database copies and keeps. Everything else a load publishes (the TSC table,
# the shared list head, the boot-script record) is made once and found again
# by later copies. The bound allows the database twice the list bytes for its
# own bookkeeping, plus one page for pool growth.
PUBLISHED_PER_LOAD = 2929 + 16145
SHRINK_BOUND_PER_CYCLE = 2 * PUBLISHED_PER_LOAD + 4096
CYCLES = 100
# isa-debug-exit: status (value << 1) | 1; the application writes 0x10 plus
# the number of calls that reached the trap after ExitBootServices.
EXIT_NO_STALE_CALL = (0x10 << 1) | 1


def run_cycles(s):
    s.shell.boot()
    # What the platform's PCD database holds of the driver's entries, and that a load changes none of them.
    s.app("pcd-probe")
    s.app("pcd-integrity")
    findings, status = s.app_until_exit("load-cycles %d exit-boot" % CYCLES)
    per_cycle = int(findings.info.get("memory-later-per-cycle-bytes", "-1"))
    s.expect(0 <= per_cycle <= SHRINK_BOUND_PER_CYCLE,
             "free memory shrinks by %d bytes per cycle after the first (bound %d)" % (per_cycle,
                                                                                        SHRINK_BOUND_PER_CYCLE))
    s.expect(status == EXIT_NO_STALE_CALL,
             "after ExitBootServices no code of an unloaded copy ran (exit status %s, expected %d)" %
             (status, EXIT_NO_STALE_CALL))
