# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The scenarios by name: each a function of a running Scenario."""
from . import answers, console, dispatch, identity, load, screen, screenshot, selftest, smm_lockbox, unload

ALL = {
    "load": load.run,
    "unload": unload.run,
    "load-cycles": unload.run_cycles,
    "dispatch": dispatch.run,
    "dispatch-unmet-dependency": dispatch.run_unmet,
    "screen": screen.run,
    "identity": identity.run,
    "screenshot": screenshot.run,
    "console": console.run,
    "selftest": selftest.run,
    "answers": answers.run,
    "smm-lockbox": smm_lockbox.run,
}
# Per-scenario options of the Scenario: functions of the run's configuration.
OPTIONS = {
    "screen": lambda config: {"extra_files": screen.extra_files(config)},
    "dispatch": lambda config: {"extra_files": screen.extra_files(config)},
    "identity": identity.options,
    "screenshot": screenshot.options,
    "selftest": selftest.options,
    "smm-lockbox": smm_lockbox.options,
}
