#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Puts firmware files into the DXE volume of a copy of an OVMF code image, so
that the firmware's own DXE dispatcher loads them.

  InsertIntoOvmf.py --code /usr/share/OVMF/OVMF_CODE.fd --out OUT.fd FILE.ffs...

In OVMF the DXE volume lies inside an LZMA-compressed GUID-defined section of a
file of the first volume. The tool unpacks that section, appends the files to
the free space of the volume that holds the DXE core, packs the section again
with the original dictionary size and lc/lp/pb, writes the real uncompressed
size into the LZMA header (the firmware's decompressor takes it from there) and
rebuilds the enclosing file, its checksums and the volume's free space. The
volumes keep their sizes; nothing else of the image changes."""
import argparse
import lzma
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import PiFormat as P  # noqa: E402


class Located:
    """Where the DXE volume sits: the outer volume and file, the LZMA section,
    its unpacked bytes and the DXE volume inside them."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


def lzma_properties(packed):
    """(lc, lp, pb, dictionary size) from an LZMA header."""
    if len(packed) < 13:
        raise P.FormatError("LZMA data shorter than its header")
    props, dict_size = packed[0], struct.unpack_from("<I", packed, 1)[0]
    if props >= 9 * 5 * 5:
        raise P.FormatError("LZMA properties byte 0x%02X is invalid" % props)
    return props % 9, (props // 9) % 5, props // 45, dict_size


def unpack(packed):
    try:
        return lzma.decompress(packed, format=lzma.FORMAT_ALONE)
    except lzma.LZMAError as error:
        raise P.FormatError("LZMA section does not unpack: %s" % error) from None


def pack(raw, properties):
    lc, lp, pb, dict_size = properties
    packed = bytearray(lzma.compress(raw, format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}]))
    # The encoder writes "size unknown"; the firmware's decompressor sizes its
    # output from this field and does not cope with the unknown marker.
    struct.pack_into("<Q", packed, 5, len(raw))
    return bytes(packed)


def dxe_volume_in(raw):
    """(section offset, section header size, volume) of the volume with the DXE
    core among the volume-image sections of an unpacked buffer, or None."""
    for offset, stype, size, header in P.walk_sections(raw):
        if stype != P.SECTION_FIRMWARE_VOLUME_IMAGE:
            continue
        volume = P.VolumeInfo(raw, offset + header)
        if any(f.type == P.FILETYPE_DXE_CORE for f in P.files(raw, volume)):
            return offset, header, volume
    return None


def locate(image):
    for outer in P.find_volumes(image):
        for file_info in P.files(image, outer):
            if file_info.type != P.FILETYPE_FIRMWARE_VOLUME_IMAGE:
                continue
            for offset, stype, size, header in P.walk_sections(image, file_info.data_offset, file_info.end):
                if stype != P.SECTION_GUID_DEFINED:
                    continue
                guid, data_offset, attributes = P.guid_defined_info(image, offset, header)
                if guid != P.LZMA_SECTION_GUID:
                    continue
                packed = image[offset + data_offset:offset + size]
                raw = unpack(packed)
                found = dxe_volume_in(raw)
                if found:
                    return Located(outer=outer, file=file_info, section_offset=offset, section_size=size,
                                   attributes=attributes, packed=packed, raw=raw, dxe=found[2])
    raise P.FormatError("no LZMA-packed volume with a DXE core found")


def append_files(raw, dxe, ffs_files):
    """The unpacked buffer with the files appended in the DXE volume's free space."""
    raw = bytearray(raw)
    present = {f.guid for f in P.files(raw, dxe)}
    position = P.free_space_start(raw, dxe)
    erased = 0xFF if dxe.erase_polarity else 0x00
    for ffs in ffs_files:
        info = P.parse_file_header(ffs, 0)
        if info.size != len(ffs) or P.check_file(ffs, info):
            raise P.FormatError("firmware file %s is not sound" % info.guid)
        if info.guid in present:
            raise P.FormatError("the DXE volume already holds a file %s" % info.guid)
        present.add(info.guid)
        # Our files are built for erase polarity 1; the state byte follows the volume's.
        ffs = bytearray(ffs)
        ffs[23] = P.state_byte(dxe.erase_polarity)
        placed = P.pad_in_front(position - dxe.offset, bytes(ffs), dxe.erase_polarity) + bytes(ffs)
        end = position + len(placed)
        if end > dxe.end or any(b != erased for b in raw[position:end]):
            raise P.FormatError("the DXE volume has no room for %s (0x%X bytes free)" % (
                info.guid, dxe.end - position))
        raw[position:end] = placed
        position = dxe.offset + P.align_up(end - dxe.offset, 8)
    return bytes(raw)


def rebuild(image, where, new_raw):
    """The image with the LZMA section packed anew from `new_raw` and the
    enclosing file rebuilt in place."""
    image = bytearray(image)
    outer, file_info = where.outer, where.file
    packed = pack(new_raw, lzma_properties(where.packed))
    section = P.guid_defined_section(P.LZMA_SECTION_GUID, where.attributes, packed)
    body = bytearray(image[file_info.data_offset:file_info.end])
    rel = where.section_offset - file_info.data_offset
    body[rel:rel + where.section_size] = section
    new_file = P.ffs_file(file_info.guid, file_info.type, bytes(body), erase_polarity=outer.erase_polarity,
                          attributes=file_info.attributes)
    following = [f for f in P.files(bytes(image), outer) if f.offset > file_info.offset]
    limit = following[0].offset if following else outer.end
    end = file_info.offset + len(new_file)
    if end > limit:
        raise P.FormatError("the packed volume grew past the room of its file (0x%X > 0x%X)" % (end, limit))
    erased = b"\xFF" if outer.erase_polarity else b"\0"
    image[file_info.offset:limit] = bytes(new_file) + erased * (limit - end)
    return bytes(image)


def insert(image, ffs_files):
    where = locate(image)
    return rebuild(image, where, append_files(where.raw, where.dxe, ffs_files)), where


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--code", default="/usr/share/OVMF/OVMF_CODE.fd")
    parser.add_argument("--out", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    try:
        with open(args.code, "rb") as source:
            image = source.read()
        ffs_files = []
        for path in args.files:
            with open(path, "rb") as source:
                ffs_files.append(source.read())
        result, where = insert(image, ffs_files)
        with open(args.out + ".tmp", "wb") as out:
            out.write(result)
        os.replace(args.out + ".tmp", args.out)
    except (P.FormatError, OSError) as error:
        print("InsertIntoOvmf.py: %s" % error, file=sys.stderr)
        return 1
    print("%s: %d file(s) in DXE volume %s; packed section 0x%X -> 0x%X bytes" % (
        args.out, len(ffs_files), where.dxe.name or "(unnamed)", len(where.packed),
        P.section_header(result, where.section_offset)[1] - 24))
    return 0


if __name__ == "__main__":
    sys.exit(main())
