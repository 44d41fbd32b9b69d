# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The update screen on the real console: cancel, confirm with typed
options, an invalid file, N then Y. Each case checks the cells and
attributes the screen defines at the console's real mode (the same
positions the emulator tests check), the key codes as the firmware delivers
them, and the outcome the caller receives."""
import os
import subprocess

from harness.scenario import DRIVER_NAME
from harness.screen import run_screen

SAMPLES = ("TavroUpdate.efi", "TavroUpdateAt0x200.bin", "TavroDriver.efi", "NoImage.bin")
FOLDER = "\\Updates\\"
# The flash BVDT is the build's default table; the samples carry a newer one.
CURRENT_PRODUCT, CURRENT_VERSION = "Tavro", "11.16"
UPDATE_PRODUCT, UPDATE_VERSION = "Tavro", "11.17"

NORMAL, FOCUSED, DISABLED, DIALOG = 0x17, 0x70, 0x18, 0x57
# Key codes (scan, char) as a UEFI console delivers them.
KEY_CODES = {"TAB": (0, 0x09), "ENTER": (0, 0x0D), "ESC": (0x17, 0), "SPACE": (0, 0x20), "BS": (0, 0x08),
             "DEL": (0, 0x08)}
# Key names of the emulated platform's --keys for those it spells otherwise.
EMULATOR_KEYS = {" ": "SPACE", "DEL": "BS"}


def extra_files(config):
    return {"Updates/" + name: os.path.join(config.samples, name) for name in SAMPLES}


def file_text(name, folder=FOLDER):
    """The file field's text for a name in a folder."""
    if len(name) >= 30:
        return name[:30]
    if len(folder) + len(name) <= 30:
        return folder + name
    return folder[:29 - len(name)] + "\\" + name


class Layout:
    def __init__(self, grid):
        self.w, self.h = grid.columns, grid.rows
        self.cx, self.ry = self.w // 2, self.h // 2
        self.left = self.cx - 40


def check_main_window(s, grid, label, focus="browse", image=False):
    before = len(s.failures)
    g, l = grid, Layout(grid)
    cx, ry, left = l.cx, l.ry, l.left
    cells = [
        ("top-left corner", g.char(cx - 42, ry - 10), "\u250c"),
        ("top-right corner", g.char(cx + 42, ry - 10), "\u2510"),
        ("bottom-left corner", g.char(cx - 42, ry + 8), "\u2514"),
        ("bottom-right corner", g.char(cx + 42, ry + 8), "\u2518"),
        ("separator", g.at(cx - 41, ry - 8, 83), "\u2500" * 83),
        ("side line", g.char(cx - 42, ry), "\u2502"),
        ("title", g.at(cx - 8, ry - 9, 17), "BIOS Flash Update"),
        ("upgrade label", g.at(left, ry - 7, 24), "BIOS Upgrade Information"),
        ("file label", g.at(left, ry - 6, 17), "BIOS Update File:"),
        ("browse control", g.at(left + 70, ry - 6, 5), "[...]"),
        ("system label", g.at(left, ry - 1, 23), "System BIOS Information"),
        ("current product", g.at(left, ry, 10 + len(CURRENT_PRODUCT)), "System:   " + CURRENT_PRODUCT),
        ("current version", g.at(left, ry + 1, 10 + len(CURRENT_VERSION)), "Revision: " + CURRENT_VERSION),
        ("power label", g.at(left, ry + 4, 14), "Power Status: "),
        ("start control", g.at(left + 4, ry + 6, 21), "[Start Flash Upgrade]"),
        ("cancel control", g.at(left + 33, ry + 6, 8), "[Cancel]"),
    ]
    for what, got, want in cells:
        s.expect(got == want, "%s: %s at %dx%d is %r (want %r)" % (label, what, l.w, l.h, got, want), quiet=True)
    attributes = [
        ("window", g.attr(cx - 8, ry - 9), NORMAL),
        ("frame", g.attr(cx - 42, ry - 10), NORMAL),
        ("browse", g.attr(left + 70, ry - 6), FOCUSED if focus == "browse" else NORMAL),
        ("start", g.attr(left + 4, ry + 6), FOCUSED if focus == "start" else (NORMAL if image else DISABLED)),
        ("cancel", g.attr(left + 33, ry + 6), FOCUSED if focus == "cancel" else NORMAL),
    ]
    for what, got, want in attributes:
        s.expect(got == want, "%s: attribute of %s is %02X (want %02X)" % (label, what, got, want), quiet=True)
    s.expect(len(s.failures) == before, "%s: main window cells and attributes at %dx%d" % (label, l.w, l.h))


def check_update_block(s, grid, label, name):
    g, l = grid, Layout(grid)
    text = file_text(name)
    s.expect(g.at(l.left + 18, l.ry - 6, len(text)) == text,
             "%s: file field shows %r" % (label, g.at(l.left + 18, l.ry - 6, 30)))
    s.expect(g.at(l.left + 10, l.ry - 5, len(UPDATE_PRODUCT)) == UPDATE_PRODUCT and
             g.at(l.left + 10, l.ry - 4, len(UPDATE_VERSION)) == UPDATE_VERSION,
             "%s: update identity %r / %r" % (label, g.at(l.left + 10, l.ry - 5, 20), g.at(l.left + 10, l.ry - 4, 20)))


def check_dialog(s, grid, label):
    g, l = grid, Layout(grid)
    cx, ry = l.cx, l.ry
    cells = [
        ("corner", g.char(cx - 30, ry - 8), "\u250c"),
        ("corner", g.char(cx + 30, ry + 4), "\u2518"),
        ("warning", g.at(cx - 4, ry - 6, 8), "Warning!"),
        ("first line", g.at(cx - 28, ry - 4, 54), "During the update procedure, your system will restart."),
        ("question", g.at(cx - 28, ry + 2, 34), "Do you want do proceed? (Y)es/(N)o"),
    ]
    for what, got, want in cells:
        s.expect(got == want, "%s: dialog %s is %r (want %r)" % (label, what, got, want), quiet=True)
    s.expect(g.attr(cx - 4, ry - 6) == DIALOG and g.attr(cx - 30, ry - 8) == DIALOG,
             "%s: dialog attribute %02X" % (label, g.attr(cx - 4, ry - 6)))


def check_keys(s, findings, keys, label):
    delivered = [detail for name, detail in findings.info_lines if name == "key"]
    want = []
    for key in keys:
        want.append(KEY_CODES[key] if key in KEY_CODES else (0, ord(key)))
    got = []
    for detail in delivered:
        parts = detail.split()
        got.append((int(parts[2], 16), int(parts[4], 16)))
    s.expect(got == want, "%s: key codes as delivered %s (want %s)" % (label, got, want))


def compare_with_emulator(s, label, name, keys, final):
    """The same keys on the emulated platform at the same mode: the final
    screens must agree cell for cell, but for the file field, whose folder
    is the host's there."""
    if not s.config.emulator or final is None:
        s.expect(False, "%s: no emulator or no final screen to compare with" % label)
        return
    run = subprocess.run([s.config.emulator, "--update-file=" + os.path.join(s.config.samples, name),
                          "--keys=" + ",".join(EMULATOR_KEYS.get(key, key) for key in keys), "--mode=%dx%d" % (final.columns, final.rows), "--print-screen"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    s.expect(run.returncode in (0, 1), "%s: the emulated run ended with an outcome (status %d) %s" %
             (label, run.returncode, run.stderr.decode(errors="replace").strip()[-200:]), quiet=True)
    lines = run.stdout.decode("utf-8", errors="replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    emulated = lines[-final.rows:]
    l = Layout(final)
    differences = []
    for row in range(final.rows):
        real = final.text[row].ljust(final.columns)
        other = (emulated[row] if row < len(emulated) else "").ljust(final.columns)
        for column in range(final.columns):
            if row == l.ry - 6 and l.left + 18 <= column <= l.left + 68:
                continue
            if real[column] != other[column]:
                differences.append((column, row, real[column], other[column]))
    s.expect(not differences, "%s: the final screen on the firmware and on the emulated platform agree (%d cells differ%s)" %
             (label, len(differences), ", first: %s" % differences[:4] if differences else ""))


def outcome(findings):
    return findings.info.get("result", "")


def window_fits(grid):
    """Whether the 85-column window fits the console, so that its cells can be checked where they belong."""
    return grid.columns >= 85


def case_cancel(s):
    """ESC and TAB move the focus without using up the automatic selection; Cancel leaves with EFI_NOT_FOUND."""
    keys = ["ESC", "TAB", "ESC", "ENTER"]
    findings, grids, final = run_screen(s, ["TavroUpdate.efi"], keys)
    s.expect(outcome(findings) == "EFI_NOT_FOUND", "cancel: result " + outcome(findings))
    s.expect(findings.info.get("selections") == "0", "cancel: no file selection")
    check_keys(s, findings, keys, "cancel")
    if len(grids) == len(keys) and window_fits(grids[0]):
        check_main_window(s, grids[0], "cancel, first screen", focus="browse")
        check_main_window(s, grids[1], "cancel, after ESC", focus="cancel")
        check_main_window(s, grids[3], "cancel, after ESC from the file field", focus="cancel")
    s.expect(len(grids) == len(keys), "cancel: a grid before each key (%d)" % len(grids))
    compare_with_emulator(s, "cancel", "TavroUpdate.efi", keys, final)
    return final


def case_confirm_with_options(s, backspace="BS"):
    """Confirm with typed options (one typing slip mended with Backspace, sent
    as the key named backspace), from a file whose image starts 0x200 bytes in."""
    name = "TavroUpdateAt0x200.bin"
    typed = list("-ALL /Y") + [backspace, "X"]
    keys = ["x", "TAB", "TAB"] + typed + ["ENTER", "ENTER", "y"]
    findings, grids, final = run_screen(s, [name], keys)
    size = os.path.getsize(os.path.join(s.config.samples, name))
    s.expect(outcome(findings) == "EFI_SUCCESS", "confirm: result " + outcome(findings))
    # The image behind 0x200 bytes of other data comes back moved to the start of the delivered
    # buffer, so the caller gives the buffer back from the address it receives.
    s.expect(findings.info.get("image") == "offset 0 size %d" % (size - 0x200),
             "confirm: image %s (want offset 0 size %d)" % (findings.info.get("image"), size - 0x200))
    s.expect(findings.info.get("options") == "[-ALL /X]", "confirm: options %s" % findings.info.get("options"))
    check_keys(s, findings, keys, "confirm")
    if len(grids) == len(keys) and window_fits(grids[0]):
        check_main_window(s, grids[1], "confirm, after the first selection", focus="start", image=True)
        check_update_block(s, grids[1], "confirm, after the first selection", name)
        typed_grid = grids[-3]  # before the ENTER that leaves the file field
        l = Layout(typed_grid)
        s.expect(typed_grid.at(l.left + 49, l.ry - 6, 7) == "-ALL /X" and
                 typed_grid.attr(l.left + 49, l.ry - 6) == FOCUSED,
                 "confirm: option text after the file text: %r attribute %02X" %
                 (typed_grid.at(l.left + 49, l.ry - 6, 10), typed_grid.attr(l.left + 49, l.ry - 6)))
        check_dialog(s, grids[-1], "confirm")
        if final is not None:
            check_dialog(s, final, "confirm, screen left to the caller")
    s.expect(len(grids) == len(keys), "confirm: a grid before each key (%d)" % len(grids))
    compare_with_emulator(s, "confirm", name, keys, final)
    return final


def case_invalid_file(s):
    """An invalid file: the box, then the variables deleted and the field empty."""
    keys = ["ENTER", "SPACE", "TAB", "ENTER"]
    findings, grids, final = run_screen(s, ["NoImage.bin"], keys)
    s.expect(outcome(findings) == "EFI_NOT_FOUND", "invalid: result " + outcome(findings))
    s.expect(findings.info.get("variables") == "name absent, path absent",
             "invalid: variables %s" % findings.info.get("variables"))
    if len(grids) == len(keys) and window_fits(grids[0]):
        g, l = grids[1], Layout(grids[1])
        s.expect(g.at(l.cx - 6, l.ry - 2, 13) == "Invalid File!" and g.attr(l.cx - 6, l.ry - 2) == DIALOG,
                 "invalid: box shows %r" % g.at(l.cx - 6, l.ry - 2, 13))
        check_main_window(s, grids[2], "invalid, after the box", focus="browse")
        s.expect(grids[2].at(l.left + 18, l.ry - 6, 30) == " " * 30, "invalid: file field empty")
    s.expect(len(grids) == len(keys), "invalid: a grid before each key (%d)" % len(grids))
    compare_with_emulator(s, "invalid", "NoImage.bin", keys, final)
    return final


def case_no_then_yes(s):
    """N, then Y: the screen comes back with Start focused and the same file."""
    name = "TavroUpdate.efi"
    keys = ["ENTER", "ENTER", "n", "ENTER", "Y"]
    findings, grids, final = run_screen(s, [name], keys)
    size = os.path.getsize(os.path.join(s.config.samples, name))
    s.expect(outcome(findings) == "EFI_SUCCESS", "n-then-y: result " + outcome(findings))
    s.expect(findings.info.get("image") == "offset 0 size %d" % size, "n-then-y: image %s" % findings.info.get("image"))
    s.expect(findings.info.get("options") == "[]", "n-then-y: options %s" % findings.info.get("options"))
    if len(grids) == len(keys) and window_fits(grids[0]):
        check_dialog(s, grids[2], "n-then-y, first dialog")
        check_main_window(s, grids[3], "n-then-y, after N", focus="start", image=True)
        check_update_block(s, grids[3], "n-then-y, after N", name)
    s.expect(len(grids) == len(keys), "n-then-y: a grid before each key (%d)" % len(grids))
    compare_with_emulator(s, "n-then-y", name, keys, final)
    return final


# Every case on every firmware; each returns the final screen.
CASES = (case_cancel, case_confirm_with_options, case_invalid_file, case_no_then_yes)


def run(s):
    s.shell.boot()
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Success" in output, "load: " + output)
    for case in CASES:
        case(s)
