#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Makes firmware files and volumes for platform builds.

  Ffs.py file --description D.ini --image X.efi --out-dir DIR [--inf]
      the driver's firmware file DIR/<Name>.ffs (dependency, PE32, user-interface
      and version sections), the section data a binary INF names
      (<Name>.depex, <Name>.ui) and, with --inf, the INF itself.
  Ffs.py volume --out X.fv [--block-size N] [--size N] FILE.ffs...
      a firmware volume holding the given firmware files.
  Ffs.py show FILE
      what a volume or firmware file holds, with its checksums checked.
"""
import argparse
import configparser
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import Inf  # noqa: E402
import PiFormat as P  # noqa: E402


def read_description(path):
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    if not config.read(path):
        raise P.FormatError("cannot read %s" % path)
    for required in ("File",):
        if not config.has_section(required):
            raise P.FormatError("%s has no [%s] section" % (path, required))
    file_section = config["File"]
    for key in ("Guid", "Name"):
        if key not in file_section:
            raise P.FormatError("%s: [File] has no %s" % (path, key))
    description = {
        "guid": P.guid_text(P.guid_bytes(file_section["Guid"])),
        "type": file_section.get("Type", "DRIVER"),
        "name": file_section["Name"],
        "version": file_section.get("Version", ""),
        "build_number": int(file_section.get("BuildNumber", "0"), 0),
        "names": dict(config["Guids"]) if config.has_section("Guids") else {},
        "depex": " ".join(config["Depex"]["Expression"].split()) if config.has_section("Depex") else None,
    }
    if description["type"] not in P.FILETYPES:
        raise P.FormatError("file type %s not supported" % description["type"])
    return description


def driver_sections(image, depex, name, version, build_number):
    """The file's sections in the order platform rules lay them out, and the
    data alignment the file must state so that the PE32 section's data meets
    what the image requires."""
    alignment = P.pe32_data_alignment(image)
    leading = P.section(P.SECTION_DXE_DEPEX, depex) if depex is not None else b""
    leading += b"\0" * (P.align_up(len(leading), 4) - len(leading))
    if alignment > 4:
        # Pad with a raw section so the image's first byte lands on the boundary.
        gap = (-(len(leading) + 4)) % alignment
        if gap:
            leading += P.section(P.SECTION_RAW, b"\0" * (gap - 4))
    body = leading + P.section(P.SECTION_PE32, image)
    for extra in (P.user_interface_section(name), P.version_section(version, build_number)):
        body += b"\0" * (P.align_up(len(body), 4) - len(body)) + extra
    return body, alignment


def make_file(args):
    description = read_description(args.description)
    image = read_file(args.image)
    depex = None
    if description["depex"] is not None:
        depex = P.compile_depex(description["depex"], description["names"])
    body, alignment = driver_sections(image, depex, description["name"], description["version"],
                                      description["build_number"])
    ffs = P.ffs_file(description["guid"], P.FILETYPES[description["type"]], body,
                     alignment=alignment if alignment > 4 else 1)
    os.makedirs(args.out_dir, exist_ok=True)
    base = os.path.join(args.out_dir, description["name"])
    outputs = {".ffs": ffs, ".ui": P.ucs2z(description["name"])}
    if depex is not None:
        outputs[".depex"] = depex
    if args.inf:
        outputs[".inf"] = Inf.binary_inf(description, os.path.basename(args.image),
                                         depex is not None).encode("ascii")
    for suffix, data in outputs.items():
        write_file(base + suffix, data)
    return 0


def read_file(path):
    with open(path, "rb") as source:
        return source.read()


def write_file(path, data):
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def parse_size(text):
    return int(text, 0)


def make_volume(args):
    files = [read_file(path) for path in args.files]
    for path, data in zip(args.files, files):
        info = P.parse_file_header(data, 0)
        problems = P.check_file(data, info)
        if info.size != len(data) or problems:
            raise P.FormatError("%s is not one sound firmware file: %s" % (path, "; ".join(problems) or "size"))
    write_file(args.out, P.volume(files, block_size=args.block_size, size=args.size))
    return 0


def show_sections(data, start, end, depth):
    for offset, stype, size, header in P.walk_sections(data, start, end):
        line = "%s section type 0x%02X, 0x%X bytes" % ("  " * depth, stype, size)
        body = data[offset + header:offset + size]
        if stype == P.SECTION_USER_INTERFACE:
            line += ': "%s"' % body.decode("utf-16-le").rstrip("\0")
        elif stype == P.SECTION_VERSION:
            line += ': build %d, "%s"' % (struct.unpack_from("<H", body)[0], body[2:].decode("utf-16-le").rstrip("\0"))
        elif stype == P.SECTION_DXE_DEPEX:
            line += ": " + " ".join(op if guid is None else "%s %s" % (op, guid) for op, guid in P.decode_depex(body))
        elif stype == P.SECTION_PE32:
            line += ", image data at file offset 0x%X" % (offset + header)
        print(line)


def show(args):
    data = read_file(args.file)
    volumes = P.find_volumes(data, step=8)
    if not volumes:
        info = P.parse_file_header(data, 0)
        print("file %s type 0x%02X, 0x%X bytes %s" % (info.guid, info.type, info.size,
                                                      "; ".join(P.check_file(data, info)) or "checksums good"))
        show_sections(data, info.data_offset, info.end, 1)
        return 0
    for volume in volumes:
        problems = P.check_volume_header(data, volume)
        print("volume at 0x%X, 0x%X bytes, file system %s %s" % (volume.offset, volume.length, volume.file_system,
                                                                 "; ".join(problems) or "checksum good"))
        for info in P.files(data, volume):
            print("  file %s type 0x%02X at 0x%X, 0x%X bytes %s" % (info.guid, info.type, info.offset, info.size,
                                                                   "; ".join(P.check_file(data, info)) or "checksums good"))
            if info.type != P.FILETYPE_FFS_PAD:
                show_sections(data, info.data_offset, info.end, 2)
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    f = sub.add_parser("file")
    f.add_argument("--description", required=True)
    f.add_argument("--image", required=True)
    f.add_argument("--out-dir", required=True)
    f.add_argument("--inf", action="store_true")
    f.set_defaults(run=make_file)
    v = sub.add_parser("volume")
    v.add_argument("--out", required=True)
    v.add_argument("--block-size", type=parse_size, default=0x1000)
    v.add_argument("--size", type=parse_size)
    v.add_argument("files", nargs="+")
    v.set_defaults(run=make_volume)
    s = sub.add_parser("show")
    s.add_argument("file")
    s.set_defaults(run=show)
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except (P.FormatError, OSError, KeyError, ValueError) as error:
        print("Ffs.py: %s" % error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
