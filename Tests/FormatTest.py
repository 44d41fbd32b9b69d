#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The tree's C and C++ sources are laid out as .clang-format says: one
# layout, so a change shows only what it changes.
import subprocess
import sys
from pathlib import Path

top = Path(sys.argv[1])
clang_format = sys.argv[2] if len(sys.argv) > 2 else "clang-format"
listed = subprocess.run(["git", "-C", str(top), "ls-files", "-z", "--", "*.cpp", "*.h", "*.c"],
                        capture_output=True, check=False)
if listed.returncode == 0:
    files = [name for name in listed.stdout.decode().split("\0") if name]
else:
    # Not a checkout (an exported tree): every source outside the build trees.
    files = [str(p.relative_to(top)) for p in top.rglob("*") if p.suffix in (".cpp", ".h", ".c")
             and "build" not in p.relative_to(top).parts]
if not files:
    sys.exit("no sources found under " + str(top))
result = subprocess.run([clang_format, "--dry-run", "-Werror", *files], cwd=top, capture_output=True, text=True)
if result.returncode != 0:
    sys.stderr.write(result.stderr[:20000])
    sys.exit("these files are not laid out as .clang-format says; run clang-format -i on them")
print(f"{len(files)} files laid out as .clang-format says")
