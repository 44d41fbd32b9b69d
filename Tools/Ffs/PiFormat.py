# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware-volume, firmware-file and section formats of the PI architecture:
building them and walking them. Shared by the FFS/volume tool, the OVMF
insertion tool and their tests, so that all of them agree on one reading."""
import struct
import uuid

# File types.
FILETYPE_RAW = 0x01
FILETYPE_FREEFORM = 0x02
FILETYPE_DXE_CORE = 0x05
FILETYPE_DRIVER = 0x07
FILETYPE_APPLICATION = 0x09
FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
FILETYPE_FFS_PAD = 0xF0
FILETYPES = {"RAW": FILETYPE_RAW, "FREEFORM": FILETYPE_FREEFORM, "DRIVER": FILETYPE_DRIVER,
             "APPLICATION": FILETYPE_APPLICATION}

# File attributes.
FFS_ATTRIB_LARGE_FILE = 0x01
FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02
FFS_ATTRIB_FIXED = 0x04
FFS_ATTRIB_DATA_ALIGNMENT = 0x38
FFS_ATTRIB_CHECKSUM = 0x40
FFS_FIXED_CHECKSUM = 0xAA

# File states, written as set bits; with erase polarity 1 they are stored inverted.
FILE_HEADER_CONSTRUCTION = 0x01
FILE_HEADER_VALID = 0x02
FILE_DATA_VALID = 0x04

# Section types.
SECTION_COMPRESSION = 0x01
SECTION_GUID_DEFINED = 0x02
SECTION_PE32 = 0x10
SECTION_TE = 0x12
SECTION_DXE_DEPEX = 0x13
SECTION_VERSION = 0x14
SECTION_USER_INTERFACE = 0x15
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
SECTION_RAW = 0x19
ENCAPSULATION_SECTIONS = (SECTION_COMPRESSION, SECTION_GUID_DEFINED)

# Volume header.
FVH_SIGNATURE = b"_FVH"
FVH_REVISION = 2
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_SHIFT = 16
FVB2_ALIGNMENT_MASK = 0x001F0000
# All read, write and lock capabilities and states, sticky writes, memory-mapped,
# erase polarity 1: what platform volumes commonly state.
FVB2_DEFAULT = 0x0000FEFF

FFS2_FILE_SYSTEM_GUID = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"
FFS3_FILE_SYSTEM_GUID = "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A"
LZMA_SECTION_GUID = "EE4E5898-3914-4259-9D6E-DC7BD79403CF"

FILE_HEADER_SIZE = 24
FILE_HEADER2_SIZE = 32
MAX_SMALL_SIZE = 0xFFFFFF

# Data alignments a file header can state, by the 3-bit field value.
FILE_ALIGNMENTS = (1, 16, 128, 512, 1024, 4096, 32768, 65536)
# With FFS_ATTRIB_DATA_ALIGNMENT_2 set, the same field means these.
FILE_ALIGNMENTS_2 = (1 << 17, 1 << 18, 1 << 19, 1 << 20, 1 << 21, 1 << 22, 1 << 23, 1 << 24)


class FormatError(Exception):
    """A structure that does not follow the format, or that cannot be built."""


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def guid_text(raw):
    return str(uuid.UUID(bytes_le=bytes(raw))).upper()


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def sum8(data):
    return sum(data) & 0xFF


def checksum8(data):
    """The byte that makes data plus itself sum to zero."""
    return (0x100 - sum8(data)) & 0xFF


def checksum16(data):
    """The 16-bit word that makes the little-endian words of data sum to zero."""
    if len(data) % 2:
        raise FormatError("16-bit checksum over an odd length")
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data)) & 0xFFFF
    return (0x10000 - total) & 0xFFFF


# ---------------------------------------------------------------- sections

def section(section_type, body):
    """One section: common header (24-bit size, type) or, at 16 MiB and
    beyond, the extended header with a 32-bit size."""
    size = 4 + len(body)
    if size < MAX_SMALL_SIZE:
        return struct.pack("<I", size | (section_type << 24)) + body
    size = 8 + len(body)
    if size > 0xFFFFFFFF:
        raise FormatError("section too large")
    return struct.pack("<II", MAX_SMALL_SIZE | (section_type << 24), size) + body


def ucs2z(text):
    return text.encode("utf-16-le") + b"\0\0"


def user_interface_section(name):
    return section(SECTION_USER_INTERFACE, ucs2z(name))


def version_section(version, build_number):
    if not 0 <= build_number <= 0xFFFF:
        raise FormatError("build number out of range")
    return section(SECTION_VERSION, struct.pack("<H", build_number) + ucs2z(version))


def guid_defined_section(guid, attributes, data):
    header_size = 4 + 16 + 4
    body = guid_bytes(guid) + struct.pack("<HH", header_size, attributes) + data
    return section(SECTION_GUID_DEFINED, body)


def section_header(data, offset):
    """(type, total size, header size) of the section at offset."""
    if offset + 4 > len(data):
        raise FormatError("section header past the end at 0x%X" % offset)
    word = struct.unpack_from("<I", data, offset)[0]
    size, stype = word & 0xFFFFFF, word >> 24
    header = 4
    if size == MAX_SMALL_SIZE:
        if offset + 8 > len(data):
            raise FormatError("extended section header past the end at 0x%X" % offset)
        size = struct.unpack_from("<I", data, offset + 4)[0]
        header = 8
    if size < header or offset + size > len(data):
        raise FormatError("section at 0x%X has size 0x%X, outside its container" % (offset, size))
    return stype, size, header


def walk_sections(data, start=0, end=None):
    """Yields (offset, type, size, header size) of each section in data[start:end],
    stepping at 4-byte boundaries as sections are laid out."""
    end = len(data) if end is None else end
    offset = start
    while offset < end:
        if end - offset < 4:
            # Less than a header left: the file's tail padding.
            break
        stype, size, header = section_header(data[:end], offset)
        yield offset, stype, size, header
        offset = start + align_up(offset - start + size, 4)


def guid_defined_info(data, offset, header):
    """(definition GUID, data offset from the section start, attributes)."""
    guid = guid_text(data[offset + header:offset + header + 16])
    data_offset, attributes = struct.unpack_from("<HH", data, offset + header + 16)
    return guid, data_offset, attributes


# ---------------------------------------------------------------- dependency expressions

DEPEX_BEFORE, DEPEX_AFTER, DEPEX_PUSH, DEPEX_AND, DEPEX_OR, DEPEX_NOT = 0, 1, 2, 3, 4, 5
DEPEX_TRUE, DEPEX_FALSE, DEPEX_END, DEPEX_SOR = 6, 7, 8, 9


def compile_depex(expression, names):
    """Encodes an expression of GUID names (or GUID literals), AND, OR, NOT,
    TRUE, FALSE and parentheses as the postfix opcode stream the DXE
    dispatcher evaluates. NOT binds tighter than AND, AND tighter than OR."""
    tokens = expression.replace("(", " ( ").replace(")", " ) ").split()
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else None

    def take():
        nonlocal position
        token = peek()
        if token is None:
            raise FormatError("dependency expression ends early")
        position += 1
        return token

    def primary():
        token = take()
        if token == "(":
            code = disjunction()
            if take() != ")":
                raise FormatError("unbalanced parenthesis in dependency expression")
            return code
        if token == "NOT":
            return primary() + bytes([DEPEX_NOT])
        if token == "TRUE":
            return bytes([DEPEX_TRUE])
        if token == "FALSE":
            return bytes([DEPEX_FALSE])
        if token in ("AND", "OR", ")"):
            raise FormatError("unexpected %s in dependency expression" % token)
        guid = names.get(token, token)
        try:
            return bytes([DEPEX_PUSH]) + guid_bytes(guid)
        except ValueError:
            raise FormatError("unknown name %s in dependency expression" % token) from None

    def conjunction():
        code = primary()
        while peek() == "AND":
            take()
            code += primary() + bytes([DEPEX_AND])
        return code

    def disjunction():
        code = conjunction()
        while peek() == "OR":
            take()
            code += conjunction() + bytes([DEPEX_OR])
        return code

    code = disjunction()
    if peek() is not None:
        raise FormatError("unexpected %s in dependency expression" % peek())
    return code + bytes([DEPEX_END])


def decode_depex(code):
    """The opcode stream back as a list of (opcode name, GUID or None)."""
    names = {DEPEX_BEFORE: "BEFORE", DEPEX_AFTER: "AFTER", DEPEX_PUSH: "PUSH", DEPEX_AND: "AND",
             DEPEX_OR: "OR", DEPEX_NOT: "NOT", DEPEX_TRUE: "TRUE", DEPEX_FALSE: "FALSE",
             DEPEX_END: "END", DEPEX_SOR: "SOR"}
    out, i = [], 0
    while i < len(code):
        op = code[i]
        if op not in names:
            raise FormatError("unknown dependency opcode 0x%02X" % op)
        if op in (DEPEX_PUSH, DEPEX_BEFORE, DEPEX_AFTER):
            if i + 17 > len(code):
                raise FormatError("dependency opcode without its GUID")
            out.append((names[op], guid_text(code[i + 1:i + 17])))
            i += 17
        else:
            out.append((names[op], None))
            i += 1
    return out


# ---------------------------------------------------------------- PE32 images

def pe_alignments(image):
    """(SectionAlignment, FileAlignment) from a PE/COFF image's optional header."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise FormatError("not a PE/COFF image (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if pe + 24 + 40 > len(image) or image[pe:pe + 4] != b"PE\0\0":
        raise FormatError("not a PE/COFF image (no PE signature)")
    return struct.unpack_from("<II", image, pe + 24 + 32)


def pe32_data_alignment(image):
    """Where the image must lie in the volume. An image whose file and section
    alignments are equal can run where it lies, so its data must start at a
    multiple of its section alignment; any other image is copied into memory
    by the loader, and the 4-byte section alignment is all it needs."""
    section_alignment, file_alignment = pe_alignments(image)
    if section_alignment == file_alignment and section_alignment > 4:
        if section_alignment & (section_alignment - 1):
            raise FormatError("image alignment 0x%X is not a power of two" % section_alignment)
        return section_alignment
    return 4


# ---------------------------------------------------------------- files

def file_alignment_bits(alignment):
    """Attribute bits that state a data alignment of at least `alignment`,
    and the alignment they state."""
    for value, stated in enumerate(FILE_ALIGNMENTS):
        if stated >= alignment:
            return value << 3, stated
    for value, stated in enumerate(FILE_ALIGNMENTS_2):
        if stated >= alignment:
            return (value << 3) | FFS_ATTRIB_DATA_ALIGNMENT_2, stated
    raise FormatError("alignment 0x%X beyond what a file header can state" % alignment)


def file_data_alignment(attributes):
    field = (attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3
    if attributes & FFS_ATTRIB_DATA_ALIGNMENT_2:
        return FILE_ALIGNMENTS_2[field]
    return FILE_ALIGNMENTS[field]


def state_byte(erase_polarity):
    state = FILE_HEADER_CONSTRUCTION | FILE_HEADER_VALID | FILE_DATA_VALID
    return (~state & 0xFF) if erase_polarity else state


def ffs_file(guid, file_type, body, alignment=1, data_checksum=True, erase_polarity=1, attributes=None):
    """A complete firmware file: header (checksummed as the format defines:
    the header sums to zero with State and the file checksum taken as zero)
    and body. Files of 16 MiB and more get the extended header. `attributes`,
    when given, are kept as they are (a rebuilt file) and decide the rest."""
    if attributes is None:
        align_bits, _ = file_alignment_bits(alignment)
        attributes = align_bits | (FFS_ATTRIB_CHECKSUM if data_checksum else 0)
    attributes &= ~FFS_ATTRIB_LARGE_FILE
    data_checksum = bool(attributes & FFS_ATTRIB_CHECKSUM)
    size = FILE_HEADER_SIZE + len(body)
    if size < MAX_SMALL_SIZE:
        header = bytearray(guid_bytes(guid) + struct.pack("<BBBB", 0, 0, file_type, attributes)
                           + struct.pack("<I", size)[:3] + b"\0")
    else:
        size = FILE_HEADER2_SIZE + len(body)
        attributes |= FFS_ATTRIB_LARGE_FILE
        header = bytearray(guid_bytes(guid) + struct.pack("<BBBB", 0, 0, file_type, attributes)
                           + b"\0\0\0\0" + struct.pack("<Q", size))
    header[16] = checksum8(header)
    header[17] = checksum8(body) if data_checksum else FFS_FIXED_CHECKSUM
    header[23] = state_byte(erase_polarity)
    return bytes(header) + body


def pad_file(size, erase_polarity=1):
    """A pad file of exactly `size` bytes (at least a header)."""
    if size < FILE_HEADER_SIZE:
        raise FormatError("pad file smaller than a file header")
    body = (b"\xFF" if erase_polarity else b"\0") * (size - FILE_HEADER_SIZE)
    return ffs_file("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", FILETYPE_FFS_PAD, body,
                    data_checksum=False, erase_polarity=erase_polarity)


class FileInfo:
    """One firmware file found in a volume; offsets are from the volume start."""

    def __init__(self, offset, guid, file_type, attributes, size, header_size, state):
        self.offset, self.guid, self.type, self.attributes = offset, guid, file_type, attributes
        self.size, self.header_size, self.state = size, header_size, state

    @property
    def data_offset(self):
        return self.offset + self.header_size

    @property
    def end(self):
        return self.offset + self.size


def parse_file_header(data, offset):
    if offset + FILE_HEADER_SIZE > len(data):
        raise FormatError("file header past the end at 0x%X" % offset)
    guid = guid_text(data[offset:offset + 16])
    file_type, attributes = data[offset + 18], data[offset + 19]
    size = struct.unpack_from("<I", data[offset + 20:offset + 23] + b"\0")[0]
    state = data[offset + 23]
    header_size = FILE_HEADER_SIZE
    if attributes & FFS_ATTRIB_LARGE_FILE:
        if offset + FILE_HEADER2_SIZE > len(data):
            raise FormatError("extended file header past the end at 0x%X" % offset)
        size = struct.unpack_from("<Q", data, offset + 24)[0]
        header_size = FILE_HEADER2_SIZE
    if size < header_size or offset + size > len(data):
        raise FormatError("file at 0x%X has size 0x%X, outside its volume" % (offset, size))
    return FileInfo(offset, guid, file_type, attributes, size, header_size, state)


def check_file(data, info):
    """Problems with one file's checksums, as a list of texts."""
    problems = []
    header = bytearray(data[info.offset:info.offset + info.header_size])
    header[17] = 0
    header[23] = 0
    if sum8(header) != 0:
        problems.append("header checksum of %s is wrong" % info.guid)
    stored = data[info.offset + 17]
    if info.attributes & FFS_ATTRIB_CHECKSUM:
        if (sum8(data[info.data_offset:info.end]) + stored) & 0xFF:
            problems.append("data checksum of %s is wrong" % info.guid)
    elif stored != FFS_FIXED_CHECKSUM:
        problems.append("fixed data checksum of %s is 0x%02X" % (info.guid, stored))
    return problems


# ---------------------------------------------------------------- volumes

class VolumeInfo:
    def __init__(self, data, offset):
        if offset + 56 > len(data) or data[offset + 40:offset + 44] != FVH_SIGNATURE:
            raise FormatError("no volume header at 0x%X" % offset)
        self.offset = offset
        self.file_system = guid_text(data[offset + 16:offset + 32])
        self.length = struct.unpack_from("<Q", data, offset + 32)[0]
        (self.attributes, self.header_length, self.checksum, self.ext_header_offset,
         _, self.revision) = struct.unpack_from("<IHHHBB", data, offset + 44)
        if self.header_length < 56 or offset + self.length > len(data) or self.length < self.header_length:
            raise FormatError("volume at 0x%X has impossible lengths" % offset)
        self.erase_polarity = 1 if self.attributes & FVB2_ERASE_POLARITY else 0
        self.name = None
        first_file = self.header_length
        if self.ext_header_offset:
            ext = offset + self.ext_header_offset
            if ext + 20 > offset + self.length:
                raise FormatError("volume extension header past the volume at 0x%X" % offset)
            self.name = guid_text(data[ext:ext + 16])
            first_file = self.ext_header_offset + struct.unpack_from("<I", data, ext + 16)[0]
        self.first_file_offset = align_up(first_file, 8)

    @property
    def end(self):
        return self.offset + self.length


def files(data, volume):
    """The files of a volume, in order, up to its free space. `data` holds the
    whole container; offsets stay container offsets."""
    erased = 0xFF if volume.erase_polarity else 0x00
    offset = volume.offset + volume.first_file_offset
    while offset + FILE_HEADER_SIZE <= volume.end:
        if all(b == erased for b in data[offset:offset + FILE_HEADER_SIZE]):
            break
        info = parse_file_header(data[:volume.end], offset)
        yield info
        offset = volume.offset + align_up(info.end - volume.offset, 8)


def free_space_start(data, volume):
    end = volume.offset + volume.first_file_offset
    for info in files(data, volume):
        end = volume.offset + align_up(info.end - volume.offset, 8)
    return end


def pad_in_front(position, ffs, erase_polarity):
    """The pad file (or b"") that must precede `ffs` when it would start at
    `position` from the volume start, so that its data meets its stated
    alignment."""
    info = parse_file_header(ffs, 0)
    alignment = file_data_alignment(info.attributes)
    if (position + info.header_size) % alignment == 0:
        return b""
    target = align_up(position + FILE_HEADER_SIZE + info.header_size, alignment) - info.header_size
    return pad_file(target - position, erase_polarity)


def volume(ffs_files, block_size=4096, size=None, erase_polarity=1, attributes=None):
    """A firmware volume holding the given files at 8-byte boundaries (pad files
    in front of those that need more), the rest erased; its length is the given
    size or the smallest whole number of blocks. The volume states the largest
    alignment of its files, so that whoever places it keeps theirs."""
    erased = b"\xFF" if erase_polarity else b"\0"
    max_alignment, file_system = 8, FFS2_FILE_SYSTEM_GUID
    for ffs in ffs_files:
        info = parse_file_header(ffs, 0)
        max_alignment = max(max_alignment, file_data_alignment(info.attributes))
        if info.attributes & FFS_ATTRIB_LARGE_FILE:
            # Files of 16 MiB and more exist only in the third file system.
            file_system = FFS3_FILE_SYSTEM_GUID
    if attributes is None:
        attributes = FVB2_DEFAULT if erase_polarity else FVB2_DEFAULT & ~FVB2_ERASE_POLARITY
    attributes = (attributes & ~FVB2_ALIGNMENT_MASK) | ((max_alignment.bit_length() - 1) << FVB2_ALIGNMENT_SHIFT)
    header_length = 56 + 16
    body = bytearray()
    for ffs in ffs_files:
        body += pad_in_front(header_length + len(body), ffs, erase_polarity) + ffs
        body += erased * (align_up(len(body) + header_length, 8) - header_length - len(body))
    used = header_length + len(body)
    length = size if size is not None else align_up(max(used, block_size), block_size)
    if length < used or length % block_size:
        raise FormatError("volume of 0x%X bytes cannot hold 0x%X bytes in whole blocks" % (length, used))
    header = bytearray(b"\0" * 16 + guid_bytes(file_system)
                       + struct.pack("<Q", length) + FVH_SIGNATURE
                       + struct.pack("<IHHHBB", attributes, header_length, 0, 0, 0, FVH_REVISION)
                       + struct.pack("<II", length // block_size, block_size) + struct.pack("<II", 0, 0))
    struct.pack_into("<H", header, 50, checksum16(bytes(header)))
    return bytes(header) + bytes(body) + erased * (length - used)


def check_volume_header(data, volume_info):
    header = data[volume_info.offset:volume_info.offset + volume_info.header_length]
    return [] if checksum16(header) == 0 else ["volume header checksum at 0x%X is wrong" % volume_info.offset]


def find_volumes(data, step=0x1000):
    """Volumes at `step` boundaries of a flash image, outermost only."""
    found, offset = [], 0
    while offset + 56 <= len(data):
        if data[offset + 40:offset + 44] == FVH_SIGNATURE:
            try:
                info = VolumeInfo(data, offset)
            except FormatError:
                info = None
            if info is not None:
                found.append(info)
                offset = align_up(info.end, step)
                continue
        offset += step
    return found
