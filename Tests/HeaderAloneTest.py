#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Every header of the tree compiles on its own, with the flags of a source
# that includes it: no header relies on what was included before it, so the
# order of includes is free to be sorted.
import json
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

top = Path(sys.argv[1]).resolve()
build = Path(sys.argv[2]).resolve()
ninja = sys.argv[3] if len(sys.argv) > 3 else "ninja"

commands = {}
for entry in json.loads((build / "compile_commands.json").read_text()):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    output = entry.get("output") or args[args.index("-o") + 1]
    commands[str((Path(entry["directory"]) / output).resolve())] = (entry, args)

# The first compiled source whose dependencies name the header.
includer = {}
deps = subprocess.run([ninja, "-C", str(build), "-t", "deps"], capture_output=True, text=True, check=True).stdout
current = None
for line in deps.splitlines():
    if line and not line[0].isspace():
        current = commands.get(str((build / line.split(":")[0]).resolve()))
    elif line.strip() and current is not None:
        includer.setdefault(str(Path(line.strip()).resolve()), current)

listed = subprocess.run(["git", "-C", str(top), "ls-files", "-z", "--", "*.h"], capture_output=True, check=True)
headers = [name for name in listed.stdout.decode().split("\0") if name]


def check(header):
    found = includer.get(str(top / header))
    if found is None:
        return header, None
    entry, args = found
    kept, skip = [], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-MD", "-MMD") and arg != entry["file"]:
            kept.append(arg)
    # A header alone may define what only its includers use.
    quiet = ["-Wno-unused-const-variable", "-Wno-unused-function", "-Wno-pragma-once-outside-header"]
    run = subprocess.run([args[0], *kept, *quiet, "-fsyntax-only", "-x", "c++", str(top / header)],
                         cwd=entry["directory"], capture_output=True, text=True)
    return header, run


failed, unused = [], []
with ThreadPoolExecutor(max_workers=4) as pool:
    for header, run in pool.map(check, headers):
        if run is None:
            unused.append(header)
        elif run.returncode != 0:
            failed.append((header, run.stderr))
for header, errors in failed:
    sys.stderr.write(f"{header} does not compile alone:\n{errors[:2000]}\n")
print(f"{len(headers) - len(failed) - len(unused)} headers compile alone; not included by any source of this tree: "
      f"{', '.join(unused) or 'none'}")
sys.exit(1 if failed else 0)
