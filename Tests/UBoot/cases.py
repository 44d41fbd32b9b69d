# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The scenarios on U-Boot, each a function of a running UBootScenario. The
checks are the OVMF scenarios' where the firmware behaves alike; where U-Boot
differs (no unload command, no PS/2 keyboard, no skip blocks in its HII
database, no PI pieces), the expectation says so."""
from harness.markers import Findings
from scenarios import answers as ovmf_answers
from scenarios import identity as ovmf_identity
from scenarios import screen as ovmf_screen
from scenarios import unload as ovmf_unload
from uboot import EFI_ALREADY_STARTED, status_of

CYCLES = 20


def run_load(s):
    """Load, second load refused, unload; the TSC table against the application's own measurement."""
    s.prompt.boot()
    status, seconds = s.load_driver()
    s.expect(status == 0, "first bootefi of the driver: status %d" % status)
    print("INFO load: the driver's entry took %.2f s" % seconds)
    findings = s.app("probe-first")
    # The firmware the scenarios are for: CR4.OSFXSR clear, so the driver runs its general-register search.
    processor = findings.info.get("processor", "").split()
    s.expect(len(processor) == 4 and int(processor[3], 16) & (1 << 9) == 0,
             "the vector unit is off at image entry: %s" % " ".join(processor))
    s.app("tsc")
    status, _ = s.load_driver()
    s.expect(status == EFI_ALREADY_STARTED, "second bootefi refused with EFI_ALREADY_STARTED (%d): status %d" %
             (EFI_ALREADY_STARTED, status))
    s.app("probe-second")
    s.app("unload-driver")


def run_cycles(s):
    """Load/unload cycles leave nothing behind: memory, reserved (NVS) pages, U-Boot's own `load`."""
    s.prompt.boot()
    findings = s.app("load-cycles %d" % CYCLES)
    per_cycle = int(findings.info.get("memory-later-per-cycle-bytes", "-1"))
    s.expect(0 <= per_cycle <= ovmf_unload.SHRINK_BOUND_PER_CYCLE,
             "free memory shrinks by %d bytes per cycle after the first (bound %d)" %
             (per_cycle, ovmf_unload.SHRINK_BOUND_PER_CYCLE))
    nvs = findings.info.get("nvs-pages", "")
    words = nvs.split()
    s.expect(len(words) == 6 and words[1] == words[3] == words[5],
             "no reserved (NVS) pages left by any cycle: %s" % nvs)
    # Each reserved region fills U-Boot's table of regions its `load` must not overwrite.
    for _ in range(2):
        output = s.prompt.run("load virtio 0 ${loadaddr} FusQemuApp.efi")
        s.expect("bytes read" in output, "U-Boot's load after the cycles: %s" % output)


def screen_options(config):
    return {"extra_files": ovmf_screen.extra_files(config)}


def run_screen_at(s, size, backspace):
    """The OVMF screen cases (cancel, confirm with options and the image
    delivered from behind other data, an invalid file, N then Y) on U-Boot's
    console, whose size is what the harness answered U-Boot's question with."""
    s.prompt.boot()
    status, _ = s.load_driver()
    s.expect(status == 0, "bootefi of the driver: status %d" % status)
    for case in ovmf_screen.CASES:
        if case is ovmf_screen.case_confirm_with_options:
            final = case(s, backspace)
        else:
            final = case(s)
        got = "no screen" if final is None else "%dx%d" % (final.columns, final.rows)
        s.expect(final is not None and (final.columns, final.rows) == size,
                 "%s: the console is %dx%d (got %s)" % (case.__name__, size[0], size[1], got))


def run_screen_80x25(s):
    # No answer to the size question: 80x25 is U-Boot's only mode, narrower than the window.
    # Backspace comes as DEL (0x7F) here and as BS (0x08) at 100x31: U-Boot takes both.
    run_screen_at(s, (80, 25), "DEL")


def run_screen_100x31(s):
    run_screen_at(s, (100, 31), "BS")


def run_identity(s):
    """Strings 13-15 read back from U-Boot's HII database: it takes only the
    string packages without skip blocks, so English carries the BVDT's texts."""
    s.prompt.boot()
    status, _ = s.load_driver()
    s.expect(status == 0, "bootefi of the driver: status %d" % status)
    findings = s.app("identity")
    version, product, ccb = ovmf_identity.VERSION, ovmf_identity.PRODUCT, ovmf_identity.CCB
    s.expect(findings.info.get("flash-bvdt") == "version [%s] product [%s] ccb [%s]" % (version, product, ccb),
             "the BVDT in flash as the application reads it: %s" % findings.info.get("flash-bvdt"))
    s.expect(findings.info.get("languages") == "en-US", "languages %s (want en-US)" % findings.info.get("languages"))
    strings = [detail for name, detail in findings.info_lines if name == "string"]
    for string_id, text in ((13, version), (14, product), (15, ccb)):
        line = "en-US %d: [%s]" % (string_id, text)
        s.expect(line in strings, "string en-US %d carries %r" % (string_id, text))
    ovmf_identity.expect_strings_as_built(s, findings, ["en-US"])


def run_pc_machine(s):
    """`-machine pc` has no LPC bridge at 00:1f.0: the driver loads at once and publishes no TSC table."""
    s.prompt.boot()
    status, seconds = s.load_driver()
    s.expect(status == 0, "bootefi of the driver: status %d" % status)
    s.expect(seconds < 10, "the driver's entry returned in %.2f s" % seconds)
    s.app("probe-first")
    findings = Findings(s.app_output("tsc"))
    s.expect([(c[0], c[1]) for c in findings.checks] == [(False, "tsc-table-present")],
             "no TSC table without the bridge: %s" % findings.checks)


def run_answers(s):
    """The fixed questions to the firmware, compared with the emulated platform's answers."""
    s.prompt.boot()
    ovmf_answers.compare(s, s.app("answers"), "uboot")


ALL = {
    "load": run_load,
    "load-cycles": run_cycles,
    "screen-80x25": run_screen_80x25,
    "screen-100x31": run_screen_100x31,
    "identity": run_identity,
    "pc-machine": run_pc_machine,
    "answers": run_answers,
}
OPTIONS = {
    "screen-80x25": screen_options,
    "screen-100x31": lambda config: dict(screen_options(config), terminal=(100, 31)),
    "identity": ovmf_identity.options,
    "pc-machine": lambda config: {"machine_type": "pc"},
}
