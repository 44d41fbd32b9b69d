// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finding PE/COFF images by their headers, bounded by the buffer at every read.
#include "PeScan.h"

#include <cstring>

namespace {

// Builds the value from single bytes, low byte first, so neither alignment nor host byte order
// matters. Bounds are the caller's job.
uint16_t Load16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Load32(const uint8_t *P) { return Load16(P) | static_cast<uint32_t>(Load16(P + 2)) << 16; }

constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kFileHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr size_t kSubsystemOffset = 0x5C;
constexpr size_t kSizeOfHeadersOffset = 0x18 + 60;
constexpr size_t kSectionHeaderSize = 40;

// Bytes the image needs from its start: its headers and every section's raw data.
uint64_t ExtentOf(const uint8_t *Image, size_t Pe, size_t Available, bool *TableInside) {
  // Relies on FindPeImages having checked 0x5E bytes from Pe. Starting from the headers' size lets
  // a file cut inside its headers count as truncated even without sections.
  uint64_t Extent = Load32(Image + Pe + kSizeOfHeadersOffset);
  uint16_t Sections = Load16(Image + Pe + 6);
  uint64_t Table = static_cast<uint64_t>(Pe) + kFileHeaderSize + Load16(Image + Pe + 20);
  *TableInside = Table + static_cast<uint64_t>(Sections) * kSectionHeaderSize <= Available;
  if (!*TableInside) {
    return Extent;
  }
  for (uint16_t Index = 0; Index < Sections; Index++) {
    const uint8_t *Header = Image + Table + Index * kSectionHeaderSize;
    uint64_t RawSize = Load32(Header + 16);
    uint64_t RawPointer = Load32(Header + 20);
    // The 64-bit sum of two 32-bit fields cannot wrap. Sections without raw data are skipped,
    // whatever their pointer says.
    if (RawSize != 0 && RawPointer + RawSize > Extent) {
      Extent = RawPointer + RawSize;
    }
  }
  return Extent;
}

}  // namespace

std::vector<PeImageInfo> FindPeImages(const uint8_t *Data, size_t Size) {
  std::vector<PeImageInfo> Found;
  // The Size test comes first because Size - 2 would wrap for an empty buffer. After a hit the
  // scan goes on at the next byte, so images nested in another are listed too.
  for (size_t Offset = 0; Size >= 2 && Offset <= Size - 2; Offset++) {
    // The last byte is left out of the search so that Data[Offset + 1] stays readable: with Size
    // 10 the last possible hit is at 8.
    const void *Hit = std::memchr(Data + Offset, 'M', Size - 1 - Offset);
    if (Hit == nullptr) {
      break;
    }
    Offset = static_cast<size_t>(static_cast<const uint8_t *>(Hit) - Data);
    if (Data[Offset + 1] != 'Z') {
      continue;
    }
    const uint8_t *Image = Data + Offset;
    size_t Available = Size - Offset;
    if (Available < kLfanewOffset + 4) {
      continue;
    }
    uint64_t Pe = Load32(Image + kLfanewOffset);
    // Pe is compared with Available first, so the subtraction cannot wrap.
    if (Pe > Available || Available - Pe < kSubsystemOffset + 2 || Load32(Image + Pe) != 0x00004550U) {
      continue;
    }
    uint16_t Magic = Load16(Image + Pe + 0x18);
    if (Magic != 0x10B && Magic != 0x20B) {
      continue;
    }
    PeImageInfo Info{Offset, Magic, Load16(Image + Pe + 4), Load16(Image + Pe + kSubsystemOffset), true};
    if (Available - Pe >= kSizeOfHeadersOffset + 4) {
      bool TableInside = false;
      uint64_t Extent = ExtentOf(Image, static_cast<size_t>(Pe), Available, &TableInside);
      // With the section table cut off, Extent covers the headers alone, so TableInside has to
      // count as well.
      Info.Truncated = !TableInside || Extent > Available;
    }
    Found.push_back(Info);
  }
  return Found;
}

const char *SubsystemName(uint16_t Subsystem) {
  switch (Subsystem) {
    case 10:
      return "EFI application";
    case 11:
      return "EFI boot-service driver";
    case 12:
      return "EFI runtime driver";
    case 13:
      return "EFI ROM image";
    case 2:
      return "Windows GUI program";
    case 3:
      return "Windows console program";
    default:
      return "image for another subsystem";
  }
}
