# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The identity strings on the real HII database: both package lists are
there once, and strings 13 to 15 read back through the firmware's HII string
protocol carry the BIOS version, product name and CCB version of the BVDT in
flash in every language that has them. The flash carries a table made for
this scenario, so that its texts differ from the packages' own defaults."""
import os
import subprocess
import sys

# The strings as built: the string-package tool's own reading of the source.
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools")
sys.path.insert(0, os.path.join(TOOLS, "StringPackages"))
import MakeStringPackages  # noqa: E402
SOURCE = os.path.join(TOOLS, "..", "Library", "IdentityStrings", "Strings", "IdentityStrings.uni")
SET_AT_LOAD = (13, 14, 15)

from harness.scenario import DRIVER_NAME

VERSION, PRODUCT, CCB = "7.2.Q35", "Tavro QEMU", "09.08.07"
# Every language of the source, in its order, as the database lists them.
_, SOURCE_STRINGS = MakeStringPackages.parse(SOURCE)
LANGUAGES = ";".join(SOURCE_STRINGS)


def options(config):
    path = os.path.join(config.workdir, "identity-bvdt.bin")
    subprocess.run([sys.executable, config.bvdt_tool, "--bios-version", VERSION, "--product", PRODUCT,
                    "--ccb-version", CCB, "--build-date", "2026-12-01", "--build-time", "12:00:00",
                    "--output", path], check=True)
    with open(path, "rb") as f:
        return {"bvdt": f.read()}


def fnv1a(text):
    value = 2166136261
    for byte in text.encode("utf-16-le"):
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def expect_strings_as_built(s, findings, languages):
    """Every string of the list but those set at load reads back as the
    source has it, in each of the languages: a hash of its UCS-2 units."""
    hashes = dict(tuple(detail.rsplit(" ", 1)) for name, detail in findings.info_lines if name == "text-hash")
    for language in languages:
        for string_id, text in SOURCE_STRINGS[language].items():
            if string_id not in SET_AT_LOAD:
                s.expect(hashes.get("%s %d" % (language, string_id)) == "%X" % fnv1a(text),
                         "string %s %d reads back as built" % (language, string_id), quiet=True)


def run(s):
    s.shell.boot()
    output = s.shell.run("load fs0:\\" + DRIVER_NAME)
    s.expect("Success" in output, "load: " + output)
    findings = s.app("identity")
    s.expect(findings.info.get("flash-bvdt") == "version [%s] product [%s] ccb [%s]" % (VERSION, PRODUCT, CCB),
             "the BVDT in flash as the application reads it: %s" % findings.info.get("flash-bvdt"))
    s.expect(findings.info.get("languages") == LANGUAGES, "languages %s" % findings.info.get("languages"))
    strings = [detail for name, detail in findings.info_lines if name == "string"]
    for language in LANGUAGES.split(";"):
        for string_id, text in ((13, VERSION), (14, PRODUCT), (15, CCB)):
            line = "%s %d: [%s]" % (language, string_id, text)
            s.expect(line in strings, "string %s %d carries %r" % (language, string_id, text))
    expect_strings_as_built(s, findings, LANGUAGES.split(";"))
