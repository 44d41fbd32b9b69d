// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool (host heap) and pages (fixed host mappings below 2 GiB).
#include "Core/MemoryServices.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Core/Platform.h"
#include "HexText.h"

using host::Hex;

namespace emu {

namespace {

// Pages come from here, top down. The windows that device models map at fixed
// addresses (0x40000000 and up) stay clear, and everything stays below the
// sanitizers' shadow memory.
constexpr uint64_t kPageRegionBottom = 0x01000000ULL;
constexpr uint64_t kPageRegionTop = 0x40000000ULL;
// Where the map places the rest of reserved ranges: above the pages handed out, never handed out itself.
constexpr uint64_t kReservedRangesBase = 0x70000000ULL;
// Content of fresh and of freed memory: firmware gives no zeroed memory, so
// neither do we, and a use after free reads garbage.
constexpr int kFreshFill = 0xAF;
// Larger requests are refused as firmware without that much memory would.
constexpr uint64_t kLargestPool = 256ULL << 20;

}  // namespace

bool IsValidAllocationType(EFI_MEMORY_TYPE Type) {
  uint32_t T = (uint32_t)Type;
  if (T >= 0x70000000U) {
    return true;  // OEM and OS-loader ranges
  }
  // Free and persistent memory describe the map and cannot be asked for; values from
  // EfiMaxMemoryType up to 0x6FFFFFFF are refused too.
  return T < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory;
}

MemoryServices::~MemoryServices() {
  for (auto &Entry : mPool) {
    std::free((void *)Entry.first);
  }
  for (auto &Entry : mPages) {
    munmap((void *)Entry.first, Entry.second.Size);
  }
}

// Counts the attempt first, then matches it against the planned faults, so numbering starts at 1.
// After two pool attempts and one page attempt, another page attempt has Own 2 and Any 4: a fault
// on Pages 2 or on Any 4 hits it.
bool MemoryServices::NextAttemptFails(AllocationKind Kind) {
  uint64_t &Own = Kind == AllocationKind::Pool ? mPoolAttempts : mPageAttempts;
  Own++;
  uint64_t Any = mPoolAttempts + mPageAttempts;
  for (const Fault &F : mFaults) {
    uint64_t Count;
    if (F.Counter == AllocationCounter::Any) {
      // The test below compares two booleans: a fault applies when both are for pool or both are
      // not.
      Count = Any;
    } else if ((F.Counter == AllocationCounter::Pool) == (Kind == AllocationKind::Pool)) {
      Count = Own;
    } else {
      continue;
    }
    if (F.FromThenOn ? Count >= F.Nth : Count == F.Nth) {
      return true;
    }
  }
  return false;
}

// Nth counts from the first attempt ever made, not from this call. A single fault whose number has
// already passed does not fire; one with FromThenOn hits the next matching attempt. Zero is taken
// as 1.
void MemoryServices::FailAllocation(AllocationCounter Counter, uint64_t Nth, bool FromThenOn) {
  mFaults.push_back({Counter, Nth == 0 ? 1 : Nth, FromThenOn});
}

uint64_t MemoryServices::Attempts(AllocationCounter Counter) const {
  switch (Counter) {
    case AllocationCounter::Pool:
      return mPoolAttempts;
    case AllocationCounter::Pages:
      return mPageAttempts;
    default:
      return mPoolAttempts + mPageAttempts;
  }
}

EFI_STATUS MemoryServices::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !IsValidAllocationType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  // The attempt is counted before the size test, so an oversized request also uses up a number.
  // Requests refused for bad arguments do not.
  if (NextAttemptFails(AllocationKind::Pool) || Size > kLargestPool) {
    return EFI_OUT_OF_RESOURCES;
  }
  // malloc(0) may return null, which would look like exhaustion. One byte gives a distinct
  // address, while the recorded size stays 0.
  void *Memory = std::malloc(Size == 0 ? 1 : Size);
  if (Memory == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(Memory, kFreshFill, std::min<uint64_t>(Size, mPoolFillLimit));
  mPool[(uint64_t)Memory] = {Size, Type, ++mSequence, mPoolAttempts};
  // Each successful allocation or free changes the key, so a key returned by an earlier
  // GetMemoryMap no longer equals the current one.
  mMapKey++;
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::FreePool(VOID *Buffer) {
  auto It = mPool.find((uint64_t)Buffer);
  // The map is keyed by start address, so a pointer into the middle of a buffer is refused as
  // well.
  if (Buffer == nullptr || It == mPool.end()) {
    mPlatform.Problem("FreePool of " + Hex((uint64_t)Buffer) + ", which is not an allocated pool buffer");
    return EFI_INVALID_PARAMETER;
  }
  // Poisoned, so that a use after the free shows in builds without a sanitizer too.
  std::memset(Buffer, kFreshFill, std::min<uint64_t>(It->second.Size, mPoolFillLimit));
  std::free(Buffer);
  mPool.erase(It);
  mMapKey++;
  return EFI_SUCCESS;
}

// Maps exactly at Address or not at all; a range already in use is left untouched and reported as
// false.
bool MemoryServices::MapAt(uint64_t Address, uint64_t Bytes) {
  void *Got =
      mmap((void *)Address, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (Got == MAP_FAILED) {
    return false;
  }
  if ((uint64_t)Got != Address) {  // a kernel without MAP_FIXED_NOREPLACE treats it as a hint
    munmap(Got, Bytes);
    return false;
  }
  return true;
}

// Searches downwards for the highest free range that fits. Limit is the last address the block may
// occupy, and UINT64_MAX means no limit.
bool MemoryServices::FindFreeRange(uint64_t Bytes, uint64_t Limit, uint64_t *Address) {
  uint64_t Top = kPageRegionTop;
  if (Limit != UINT64_MAX && Limit + 1 < Top) {
    // Rounds down to a page boundary: a Limit of 0x2000FFF gives Top 0x2001000, while 0x2000800
    // gives 0x2000000.
    Top = (Limit + 1) & ~(EFI_PAGE_SIZE - 1);
  }
  // Host mappings we do not own are stepped over in 64 KiB strides.
  constexpr uint64_t kStep = 0x10000;
  // Written as a sum, because Top - Bytes could wrap around for a large request.
  while (Top >= kPageRegionBottom + Bytes) {
    uint64_t Start = Top - Bytes;
    // The entry before lower_bound(Top) is the highest block of ours starting below Top. If it
    // reaches past Start, Top moves down to its start. For two pages at Top 0x40000000 with one
    // page held at 0x3FFFF000, Start 0x3FFFE000 overlaps, and the next try is 0x3FFFD000.
    auto It = mPages.lower_bound(Top);
    if (It != mPages.begin()) {
      auto Below = std::prev(It);
      if (Below->first + Below->second.Size > Start) {
        Top = Below->first;
        continue;
      }
    }
    if (MapAt(Start, Bytes)) {
      *Address = Start;
      return true;
    }
    Top -= kStep;
  }
  return false;
}

EFI_STATUS MemoryServices::AllocatePages(EFI_ALLOCATE_TYPE How, EFI_MEMORY_TYPE Type, UINTN Pages,
                                         EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || !IsValidAllocationType(Type) || How >= MaxAllocateType) {
    return EFI_INVALID_PARAMETER;
  }
  // The upper bound also keeps the multiplication below from overflowing.
  if (Pages == 0 || Pages > (kPageRegionTop - kPageRegionBottom) / EFI_PAGE_SIZE) {
    return Pages == 0 ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES;
  }
  uint64_t Bytes = Pages * EFI_PAGE_SIZE;
  if (NextAttemptFails(AllocationKind::Pages)) {
    return EFI_OUT_OF_RESOURCES;
  }
  uint64_t Address = 0;
  switch (How) {
    case AllocateAnyPages:
      if (!FindFreeRange(Bytes, UINT64_MAX, &Address)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    case AllocateMaxAddress:
      // Even a block at address 0 would end at Bytes - 1, so a lower maximum cannot be met.
      if (*Memory < Bytes - 1 || !FindFreeRange(Bytes, *Memory, &Address)) {
        return EFI_NOT_FOUND;
      }
      break;
    default:
      // Only AllocateAddress gets here, as the check at the top refused larger values. The address
      // need not lie in the page region, but must be page-aligned, nonzero and unmapped.
      Address = *Memory;
      if ((Address & (EFI_PAGE_SIZE - 1)) != 0 || Address == 0 || !MapAt(Address, Bytes)) {
        return EFI_NOT_FOUND;
      }
      break;
  }
  // Pages are filled in full; mPoolFillLimit applies to pool buffers only.
  std::memset((void *)Address, kFreshFill, Bytes);
  mPages[Address] = {Bytes, Type, ++mSequence, mPageAttempts};
  mMapKey++;
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  auto It = mPages.find(Memory);
  if (It == mPages.end()) {
    mPlatform.Problem("FreePages at " + Hex(Memory) + ", where no pages were allocated");
    return EFI_NOT_FOUND;
  }
  if (It->second.Size != Pages * EFI_PAGE_SIZE) {
    mPlatform.Problem("FreePages of " + std::to_string(Pages) + " pages at " + Hex(Memory) + ", allocated as " +
                      std::to_string(It->second.Size / EFI_PAGE_SIZE));
    return EFI_INVALID_PARAMETER;
  }
  if (auto Kept = mFreedInMap.find(It->second.Type); Kept != mFreedInMap.end()) {
    Kept->second += Pages;
  }
  munmap((void *)Memory, It->second.Size);
  mPages.erase(It);
  mMapKey++;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryServices::GetMemoryMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey,
                                        UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  if (MapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The unused rest of each reserved range, and the freed pages kept in the
  // map, are one more descriptor each.
  std::vector<EFI_MEMORY_DESCRIPTOR> Rest;
  auto AddRest = [&](EFI_MEMORY_TYPE Type, uint64_t Pages) {
    EFI_MEMORY_DESCRIPTOR D{};
    D.Type = (UINT32)Type;
    D.PhysicalStart = kReservedRangesBase + Rest.size() * 0x1000000ULL;
    D.NumberOfPages = Pages;
    Rest.push_back(D);
  };
  for (const auto &[Type, Pages] : mReserved) {
    uint64_t Used = 0;
    for (const auto &Entry : mPages) {
      Used += Entry.second.Type == Type ? Entry.second.Size / EFI_PAGE_SIZE : 0;
    }
    if (Used < Pages) {
      AddRest(Type, Pages - Used);
    }
  }
  for (const auto &[Type, Pages] : mFreedInMap) {
    if (Pages > 0) {
      AddRest(Type, Pages);
    }
  }
  UINTN Needed = (mPages.size() + Rest.size()) * sizeof(EFI_MEMORY_DESCRIPTOR);
  if (DescriptorSize != nullptr) {
    *DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = 1;
  }
  if (*MapSize < Needed) {
    *MapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Map == nullptr || MapKey == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Index = 0;
  for (const auto &Entry : mPages) {
    EFI_MEMORY_DESCRIPTOR &D = Map[Index++];
    std::memset(&D, 0, sizeof(D));
    D.Type = (UINT32)Entry.second.Type;
    D.PhysicalStart = Entry.first;
    D.NumberOfPages = Entry.second.Size / EFI_PAGE_SIZE;
  }
  for (const EFI_MEMORY_DESCRIPTOR &D : Rest) {
    Map[Index++] = D;
  }
  *MapSize = Needed;
  *MapKey = mMapKey;
  return EFI_SUCCESS;
}

// An empty Type or Kind matches everything. AfterSequence is exclusive: passing 5 lists blocks
// numbered 6 and up, which lets a caller look only at allocations made after a known point.
std::vector<Allocation> MemoryServices::Leaks(std::optional<EFI_MEMORY_TYPE> Type, std::optional<AllocationKind> Kind,
                                              uint64_t AfterSequence) const {
  std::vector<Allocation> Result;
  auto Collect = [&](const std::map<uint64_t, Block> &Blocks, AllocationKind K) {
    if (Kind && *Kind != K) {
      return;
    }
    for (const auto &Entry : Blocks) {
      if ((!Type || *Type == Entry.second.Type) && Entry.second.Sequence > AfterSequence) {
        Result.push_back(
            {K, Entry.first, Entry.second.Size, Entry.second.Type, Entry.second.Sequence, Entry.second.Attempt});
      }
    }
  };
  Collect(mPool, AllocationKind::Pool);
  Collect(mPages, AllocationKind::Pages);
  // Pool and pages draw from one sequence counter, so this sort merges both into allocation order.
  std::sort(Result.begin(), Result.end(),
            [](const Allocation &A, const Allocation &B) { return A.Sequence < B.Sequence; });
  return Result;
}

// Finds the block that contains Address, not just one that starts there, trying pool before pages.
std::optional<Allocation> MemoryServices::Find(const VOID *Address) const {
  uint64_t A = (uint64_t)Address;
  for (auto *Blocks : {&mPool, &mPages}) {
    auto It = Blocks->upper_bound(A);
    if (It != Blocks->begin()) {
      --It;
      // For a block at 0x5000 of size 0x20, 0x501F is found and 0x5020 is not. An empty buffer
      // counts as one byte, so its own address is still found.
      if (A < It->first + std::max<uint64_t>(It->second.Size, 1)) {
        return Allocation{Blocks == &mPool ? AllocationKind::Pool : AllocationKind::Pages,
                          It->first,
                          It->second.Size,
                          It->second.Type,
                          It->second.Sequence,
                          It->second.Attempt};
      }
    }
  }
  return std::nullopt;
}

}  // namespace emu
