// SPDX-License-Identifier: BSD-2-Clause-Patent
// Maps FormatEngineImage.efi as a loader would: headers and sections at their
// addresses in fresh executable memory, base relocations applied, the entry
// run to hand out the engine.
#include "ImageEngine.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Reads the PE32+ file whole, picks header fields by offset and builds the image in an anonymous
// mapping. Relocation must finish before the entry runs, because the entry hands out a stored
// pointer. On success the mapping stays, since the returned function lives in it.
typedef uint64_t(__attribute__((ms_abi)) * ENTRY)(void *Table, void *Unused);

template <typename T>
T Field(const std::vector<uint8_t> &Data, size_t At) {
  T Value;
  // Copied because At need not be aligned for T.
  std::memcpy(&Value, Data.data() + At, sizeof(T));
  return Value;
}

}  // namespace

// Maps the image at a fresh address, applies its base relocations and runs
// its entry; null when the file is not the expected image.
IMAGE_FORMAT_ASCII LoadImageFormatEngine(const char *Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<uint8_t> File((std::istreambuf_iterator<char>(In)), {});
  // A file that cannot be opened reads as empty and fails the size check; 0x5A4D is "MZ" read
  // little-endian.
  if (File.size() < 0x200 || Field<uint16_t>(File, 0) != 0x5A4D) return nullptr;
  size_t Pe = Field<uint32_t>(File, 0x3C);
  // Skips the 4-byte signature and the 20-byte file header.
  size_t Optional = Pe + 24;
  if (Field<uint16_t>(File, Optional) != 0x20B) return nullptr;
  uint16_t Sections = Field<uint16_t>(File, Pe + 6);
  size_t Table = Optional + Field<uint16_t>(File, Pe + 20);
  uint32_t Entry = Field<uint32_t>(File, Optional + 16);
  uint64_t Base = Field<uint64_t>(File, Optional + 24);
  uint32_t ImageSize = Field<uint32_t>(File, Optional + 56);
  uint32_t HeadersSize = Field<uint32_t>(File, Optional + 60);
  // PE32+ data directories start at 112, 8 bytes each; index 5 is the base relocations.
  uint32_t RelocRva = Field<uint32_t>(File, Optional + 112 + 8 * 5);
  uint32_t RelocSize = Field<uint32_t>(File, Optional + 112 + 8 * 5 + 4);
  void *Map = mmap(nullptr, ImageSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Map == MAP_FAILED) return nullptr;
  uint8_t *Image = (uint8_t *)Map;
  std::memcpy(Image, File.data(), HeadersSize);
  for (uint16_t I = 0; I < Sections; I++) {
    size_t At = Table + 40 * I;
    uint32_t VirtualSize = Field<uint32_t>(File, At + 8), Address = Field<uint32_t>(File, At + 12);
    uint32_t RawSize = Field<uint32_t>(File, At + 16), RawPointer = Field<uint32_t>(File, At + 20);
    // Raw data may be padded past the virtual size or fall short of it; whatever is not copied
    // stays zero from the anonymous mapping.
    uint32_t Copy = RawSize < VirtualSize ? RawSize : VirtualSize;
    if ((uint64_t)RawPointer + Copy > File.size() || (uint64_t)Address + VirtualSize > ImageSize) return nullptr;
    std::memcpy(Image + Address, File.data() + RawPointer, Copy);
  }
  // Wraps when the image lands below Base, and adding it modulo 2^64 still gives the right
  // address.
  uint64_t Delta = (uint64_t)(uintptr_t)Image - Base;
  for (uint32_t Block = RelocRva; Block < RelocRva + RelocSize;) {
    uint32_t Page, Size;
    std::memcpy(&Page, Image + Block, 4);
    std::memcpy(&Size, Image + Block + 4, 4);
    // A zero size would never advance Block.
    if (Size < 8) return nullptr;
    for (uint32_t E = 8; E + 2 <= Size; E += 2) {
      uint16_t Item;
      std::memcpy(&Item, Image + Block + E, 2);
      // The top four bits are the type, the low twelve the offset: 0xA008 patches eight bytes at
      // Page + 8. Type 0 is padding.
      if ((Item >> 12) == 10) {  // IMAGE_REL_BASED_DIR64
        uint64_t Value;
        std::memcpy(&Value, Image + Page + (Item & 0xFFF), 8);
        Value += Delta;
        std::memcpy(Image + Page + (Item & 0xFFF), &Value, 8);
      } else if ((Item >> 12) != 0) {
        return nullptr;
      }
    }
    Block += Size;
  }
  IMAGE_FORMAT_ASCII Format = nullptr;
  ((ENTRY)(Image + Entry))(&Format, nullptr);
  return Format;
}
