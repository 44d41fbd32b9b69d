# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The firmware's answers to a fixed list of questions (the test
application's command "answers", Tests/Qemu/App/Answers*.cpp), compared line
for line with the emulated platform's answers to the same questions asked by
the host program answers-host on the same PCD entries: with the variant that
stands for this firmware every line must be the same; with the default
platform every line that differs must be one that DIFFERENCES names, with
what the variant does for it."""
import os
import subprocess

# Where the firmware answers apart from the default emulated platform, and
# how its variant (--platform=NAME) answers as it does. A key names a
# question (the answer line up to its first ':'), or every question it begins.
DIFFERENCES = {
    "ovmf": {
        "has.protocol smm-base2": "OVMF_CODE.fd is built without SMM: no SMM peers",
        "has.protocol smm-communication": "OVMF_CODE.fd is built without SMM: no SMM peers",
        "has.protocol dxe-smm-ready-to-lock": "installed before the Shell: a driver loaded there finds it",
        "bs.allocate-pages NVS below 4 GiB": "a reserved range of 513 NVS pages: the map does not change",
        "bs.protocol-notify installed before":
            "a new registration's key hands out the instances installed before it too",
        "con.output BS at column 0": "BS in the first column goes to the last column of the row above",
        "con.output wide control": "the glyph-width controls take no cell",
        "con.output narrow control": "the glyph-width controls take no cell",
        "hii.get scsu en-US 2": "GetString of an SCSU string leaves StringSize as given",
        "hii.get scsu en-US 3": "SCSU bytes from 0x80 up widened with their sign, StringSize left as given",
    },
    "uboot": {
        "has.": "no PI pieces: no PCD, SMM, DXE SMM ready-to-lock, status-code protocol, DXE services, HOB list",
        "pcd.": "no PCD protocols: nothing to ask",
        "sc.report": "no status-code protocol: nothing to ask",
        "dxe.set-memory-space-attributes": "no DXE services table: nothing to ask",
        "bs.free-pages": "freed NVS pages stay in the memory map as NVS",
        "con.output LF": "LF is CR LF",
        "con.output TAB": "C0 controls other than BS, LF, CR take no cell",
        "con.output BEL": "C0 controls other than BS, LF, CR take no cell",
        "con.output ESC": "C0 controls other than BS, LF, CR take no cell",
        "con.enable-cursor": "EnableCursor(FALSE) is EFI_SUCCESS",
        "hii.get ucs2 de-DE 1": "GetString in a language the list lacks: EFI_NOT_FOUND",
        "hii.get ucs2 en 2": "GetString in a language the list lacks: EFI_NOT_FOUND",
        "hii.languages large buffer": "GetLanguages lists the last package first",
        "hii.export": "ExportPackageLists: EFI_INVALID_PARAMETER without a buffer, EFI_NOT_FOUND with one",
        "hii.new scsu": "a list with SCSU blocks is refused",
        "hii.get scsu": "a list with SCSU blocks is refused: nothing to ask",
        "hii.set scsu": "a list with SCSU blocks is refused: nothing to ask",
        "hii.remove scsu": "a list with SCSU blocks is refused: nothing to ask",
        "hii.new skip": "a list with skip blocks is refused",
        "hii.get skip": "a list with skip blocks is refused: nothing to ask",
        "hii.set skip": "a list with skip blocks is refused: nothing to ask",
        "hii.remove skip": "a list with skip blocks is refused: nothing to ask",
    },
}
def keyed(lines):
    """(key, line) pairs: the question is the line up to its first ':' (or its
    first word); a question asked again is numbered."""
    seen = {}
    result = []
    for line in lines:
        question = line.split(":", 1)[0] if ":" in line else line.split(" ", 1)[0]
        seen[question] = seen.get(question, 0) + 1
        result.append((question if seen[question] == 1 else "%s #%d" % (question, seen[question]), line))
    return result


def differing(firmware_lines, host_lines):
    """The questions whose answers differ, or that only one side answered."""
    ours = dict(keyed(host_lines))
    theirs = dict(keyed(firmware_lines))
    return sorted(k for k in set(ours) | set(theirs) if ours.get(k) != theirs.get(k)), theirs, ours


def named(key, table):
    return next((reason for prefix, reason in table.items() if key.startswith(prefix)), None)


def host_answers(s, variant, contents):
    run = subprocess.run([s.config.answers_host, "--platform=" + variant, "--contents=" + contents],
                         capture_output=True, text=True, timeout=120)
    s.expect(run.returncode == 0, "answers-host --platform=%s ran: %s" % (variant, run.stderr.strip()[-300:]))
    prefix = "@@FUS INFO answer "
    return [line[len(prefix):] for line in run.stdout.splitlines() if line.startswith(prefix)]


def compare(s, findings, firmware):
    lines = [detail for name, detail in findings.info_lines if name == "answer"]
    contents = os.path.join(s.workdir, "answers.txt")
    with open(contents, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    s.expect(len(lines) > 0, "the firmware answered %d question(s)" % len(lines))
    keys, theirs, ours = differing(lines, host_answers(s, firmware, contents))
    for key in keys:
        s.expect(False, "--platform=%s answers as %s: %s: firmware [%s], emulated [%s]" %
                 (firmware, firmware, key, theirs.get(key), ours.get(key)))
    s.expect(not keys, "--platform=%s answers every question as %s (%d lines)" % (firmware, firmware, len(lines)))
    keys, theirs, ours = differing(lines, host_answers(s, "default", contents))
    for key in keys:
        reason = named(key, DIFFERENCES[firmware])
        s.expect(reason is not None, "%s and the default platform differ in a way no variant names: %s: "
                 "firmware [%s], emulated [%s]" % (firmware, key, theirs.get(key), ours.get(key)),
                 quiet=True)
        if reason is not None:
            print("INFO %s differs from the default platform: %s (%s)" % (firmware, key, reason))
    for prefix in DIFFERENCES[firmware]:
        s.expect(any(k.startswith(prefix) for k in keys),
                 "the difference '%s' named for %s is still one" % (prefix, firmware), quiet=True)


def run(s):
    s.shell.boot()
    compare(s, s.app("answers"), "ovmf")
