// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every PE/COFF image the update-file unit finds, with how far its headers
// and sections reach. The section walk costs one pass over the file however
// many images claim however many sections: tables of different images may
// overlap, and each section header is read once.
#include "PeScan.h"

#include <algorithm>

#include "UpdateFile/UpdateFile.h"

namespace {

// Builds the value from single bytes, low byte first, so neither alignment nor host byte order
// matters. Bounds are the caller's job.
uint16_t Load16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Load32(const uint8_t *P) { return Load16(P) | static_cast<uint32_t>(Load16(P + 2)) << 16; }

constexpr size_t kFileHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr size_t kSizeOfHeadersOffset = 0x18 + 60;
constexpr size_t kSectionHeaderSize = 40;

// The end of a section's raw data, from the image's start, for a header at
// Data + At; 0 for a section without raw data.
uint64_t RawEnd(const uint8_t *Data, size_t At) {
  uint64_t RawSize = Load32(Data + At + 16);
  return RawSize == 0 ? 0 : Load32(Data + At + 20) + RawSize;
}

// One image's section table: the headers at First, First + 40, ... Last, all inside the file.
struct TableWalk {
  size_t First;
  size_t Last;
  size_t Image;  // index into the images found
  uint64_t Reach = 0;
};

// Sets each walk's Reach to the largest RawEnd of its headers. Headers 40
// bytes apart share a residue of their offset modulo 40; per residue, walks
// are answered in order of their last header with one sweep that keeps the
// headers whose RawEnd no later header exceeds (a falling sequence), so every
// header is read once and each walk costs a binary search.
void ReachOfTables(const uint8_t *Data, std::vector<TableWalk> &Walks, size_t *HeadersRead) {
  std::sort(Walks.begin(), Walks.end(), [](const TableWalk &A, const TableWalk &B) {
    size_t ResidueA = A.First % kSectionHeaderSize;
    size_t ResidueB = B.First % kSectionHeaderSize;
    return ResidueA != ResidueB ? ResidueA < ResidueB : A.Last < B.Last;
  });
  struct Kept {
    size_t At;
    uint64_t End;
  };
  std::vector<Kept> Falling;
  for (size_t Group = 0; Group < Walks.size();) {
    size_t Residue = Walks[Group].First % kSectionHeaderSize;
    size_t GroupEnd = Group;
    while (GroupEnd < Walks.size() && Walks[GroupEnd].First % kSectionHeaderSize == Residue) {
      GroupEnd++;
    }
    // The first header any walk from here on needs.
    std::vector<size_t> Needed(GroupEnd - Group);
    size_t Least = SIZE_MAX;
    for (size_t Index = GroupEnd; Index-- > Group;) {
      Least = std::min(Least, Walks[Index].First);
      Needed[Index - Group] = Least;
    }
    Falling.clear();
    size_t Head = 0;  // Falling[Head..] are the headers still needed
    size_t Next = Needed[0];
    for (size_t Index = Group; Index < GroupEnd; Index++) {
      TableWalk &Walk = Walks[Index];
      size_t From = Needed[Index - Group];
      while (Head < Falling.size() && Falling[Head].At < From) {
        Head++;
      }
      Next = std::max(Next, From);
      for (; Next <= Walk.Last; Next += kSectionHeaderSize) {
        uint64_t End = RawEnd(Data, Next);
        while (Falling.size() > Head && Falling.back().End <= End) {
          Falling.pop_back();
        }
        Falling.push_back({Next, End});
        ++*HeadersRead;
      }
      auto First = std::lower_bound(Falling.begin() + static_cast<std::ptrdiff_t>(Head), Falling.end(), Walk.First,
                                    [](const Kept &K, size_t At) { return K.At < At; });
      Walk.Reach = First == Falling.end() ? 0 : First->End;
      // Drop what no later walk can need, so memory stays bounded by one table.
      if (Head > 4096 && Head * 2 > Falling.size()) {
        Falling.erase(Falling.begin(), Falling.begin() + static_cast<std::ptrdiff_t>(Head));
        Head = 0;
      }
    }
    Group = GroupEnd;
  }
}

}  // namespace

std::vector<PeImageInfo> FindPeImages(const uint8_t *Data, size_t Size, size_t *HeadersRead) {
  std::vector<PeImageInfo> Found;
  std::vector<TableWalk> Walks;
  std::vector<uint64_t> HeadersEnd;
  UINTN Offset = 0;
  UPDATE_PE_HEADER Header;
  for (UINTN Start = 0; FindPeImage(Data, Size, Start, &Offset, &Header); Start = Offset + 1) {
    // The unit read up to the subsystem field, past the headers' size and the section count.
    const uint8_t *Pe = Data + Offset + Header.PeOffset;
    uint16_t Sections = Load16(Pe + 6);
    uint64_t Table = static_cast<uint64_t>(Offset) + Header.PeOffset + kFileHeaderSize + Load16(Pe + 20);
    bool TableInside = Table + static_cast<uint64_t>(Sections) * kSectionHeaderSize <= Size;
    if (TableInside && Sections != 0) {
      Walks.push_back({static_cast<size_t>(Table), static_cast<size_t>(Table) + (Sections - 1u) * kSectionHeaderSize,
                       Found.size()});
    }
    HeadersEnd.push_back(Load32(Pe + kSizeOfHeadersOffset));
    Found.push_back({static_cast<size_t>(Offset), Header.Magic, Header.Machine, Header.Subsystem, !TableInside});
  }
  size_t Read = 0;
  ReachOfTables(Data, Walks, &Read);
  for (size_t Index = 0; Index < Found.size(); Index++) {
    Found[Index].Truncated |= HeadersEnd[Index] > Size - Found[Index].Offset;
  }
  for (const TableWalk &Walk : Walks) {
    Found[Walk.Image].Truncated |= Walk.Reach > Size - Found[Walk.Image].Offset;
  }
  if (HeadersRead != nullptr) {
    *HeadersRead = Read;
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
