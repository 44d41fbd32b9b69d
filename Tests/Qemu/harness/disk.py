# SPDX-License-Identifier: BSD-2-Clause-Patent
"""A FAT disk image made and read with mtools, so no mount or root is needed."""
import os
import subprocess


def _run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result.stdout


def make_fat_disk(path, files, size_mib=32):
    """files maps a path on the disk ("name" or "Folder/name") to bytes or a host path."""
    with open(path, "wb") as image:
        image.truncate(size_mib * 1024 * 1024)
    _run(["mformat", "-i", path, "-v", "FUSQEMU", "::"])
    staging = path + ".files"
    os.makedirs(staging, exist_ok=True)
    folders = sorted({name.rsplit("/", 1)[0] for name in files if "/" in name})
    for folder in folders:
        _run(["mmd", "-i", path, "::/" + folder])
    for name, content in files.items():
        source = content
        if isinstance(content, (bytes, bytearray)):
            source = os.path.join(staging, name.replace("/", "_"))
            with open(source, "wb") as out:
                out.write(content)
        _run(["mcopy", "-o", "-i", path, source, "::/" + name])


def read_fat_file(path, name):
    """The file's bytes, or None when it is not on the disk."""
    result = subprocess.run(["mtype", "-i", path, "::/" + name], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return None
    return result.stdout
