# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs Debian's UEFIExtract on an image and reads back its report: the tree
of volumes, files and sections, and the messages the parser printed."""
import os
import shutil
import subprocess
import tempfile


class Item:
    def __init__(self, kind, subtype, base, size, depth, name, text):
        self.kind, self.subtype, self.base, self.size = kind, subtype, base, size
        self.depth, self.name, self.text = depth, name, text
        self.children = []

    def __repr__(self):
        return "%s/%s %s %s" % (self.kind, self.subtype, self.name, self.text)


def run(image_bytes, uefiextract="UEFIExtract"):
    """(root item, list of message lines) for the image."""
    work = tempfile.mkdtemp(prefix="uefiextract-")
    try:
        path = os.path.join(work, "image.bin")
        with open(path, "wb") as out:
            out.write(image_bytes)
        result = subprocess.run([uefiextract, path, "report"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        messages = [line for line in result.stdout.decode("utf-8", "replace").splitlines() if line.strip()]
        with open(path + ".report.txt", encoding="utf-8", errors="replace") as report:
            lines = report.read().splitlines()
    finally:
        shutil.rmtree(work)
    return parse(lines), messages


def parse(lines):
    root = Item("Root", "", None, None, -1, "", "")
    stack = [root]
    for line in lines[1:]:
        cells = [cell.strip() for cell in line.split("|")]
        if len(cells) < 6:
            continue
        kind, subtype, base, size, _crc = cells[:5]
        label = cells[5]
        depth = len(label) - len(label.lstrip("-"))
        item = Item(kind, subtype, base, int(size, 16), depth, label.lstrip("- ").strip(),
                    cells[6] if len(cells) > 6 else "")
        while stack[-1].depth >= depth:
            stack.pop()
        stack[-1].children.append(item)
        stack.append(item)
    return root


def walk(item):
    yield item
    for child in item.children:
        yield from walk(child)


def find_files(root, guid):
    return [item for item in walk(root) if item.kind == "File" and item.name.upper() == guid.upper()]
