// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool and page memory of the emulated platform. Every allocation is tracked
// with its memory type and a sequence number (shared by pool and pages), so
// tests can list what is still allocated. Pages are real host memory below
// 2 GiB at the address that is reported, so AllocateMaxAddress limits hold.
// Fault injection fails the Nth allocation attempt, counted over pool, pages
// or both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Uefi/UefiTables.h"

namespace emu {

class Platform;

enum class AllocationKind { Pool, Pages };
enum class AllocationCounter { Pool, Pages, Any };

struct Allocation {
  AllocationKind Kind;
  uint64_t Address;
  uint64_t Size;  // bytes; pages * 4 KiB for page allocations
  EFI_MEMORY_TYPE Type;
  uint64_t Sequence;  // over pool and pages together
  uint64_t Attempt;   // the attempt number of its own kind (what FailAllocation counts)
};

class MemoryServices {
 public:
  explicit MemoryServices(Platform &Owner) : mPlatform(Owner) {}
  ~MemoryServices();
  MemoryServices(const MemoryServices &) = delete;
  MemoryServices &operator=(const MemoryServices &) = delete;

  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE How, EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  EFI_STATUS GetMemoryMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey, UINTN *DescriptorSize,
                          UINT32 *DescriptorVersion);

  // What is still allocated, in allocation order; optionally one type / kind /
  // only what was allocated after a sequence number (see LastSequence()).
  std::vector<Allocation> Leaks(std::optional<EFI_MEMORY_TYPE> Type = std::nullopt,
                                std::optional<AllocationKind> Kind = std::nullopt, uint64_t AfterSequence = 0) const;
  // The live allocation that contains Address, if any.
  std::optional<Allocation> Find(const VOID *Address) const;
  uint64_t LastSequence() const { return mSequence; }

  // Fail the Nth attempt (1-based) counted by Counter; FromThenOn fails every one from then on.
  void FailAllocation(AllocationCounter Counter, uint64_t Nth, bool FromThenOn = false);
  void ClearFaults() { mFaults.clear(); }
  // Attempts so far (with valid parameters), per counter.
  uint64_t Attempts(AllocationCounter Counter) const;
  // Fresh and freed pool is filled with garbage up to this many bytes (all by
  // default); a harness under AddressSanitizer, which reports reads of freed
  // memory itself, may keep large buffers' fills short.
  void SetPoolFillLimit(uint64_t Bytes) { mPoolFillLimit = Bytes; }
  // A range of Pages of Type reserved ahead, as OVMF keeps one per memory
  // type: pages of that type are taken from it, so the memory map shows the
  // range, and no change, until more than Pages are allocated.
  void ReserveTypeRange(EFI_MEMORY_TYPE Type, uint64_t Pages) { mReserved[Type] = Pages; }
  // Pages of Type that are freed still show in the memory map as that type, as U-Boot's map shows them.
  void KeepFreedPagesInMap(EFI_MEMORY_TYPE Type) { mFreedInMap[Type] += 0; }

 private:
  struct Fault {
    AllocationCounter Counter;
    uint64_t Nth;
    bool FromThenOn;
  };
  struct Block {
    uint64_t Size;
    EFI_MEMORY_TYPE Type;
    uint64_t Sequence;
    uint64_t Attempt;
  };
  bool NextAttemptFails(AllocationKind Kind);
  bool FindFreeRange(uint64_t Bytes, uint64_t Limit, uint64_t *Address);
  bool MapAt(uint64_t Address, uint64_t Bytes);

  Platform &mPlatform;
  std::map<uint64_t, Block> mPool;
  std::map<uint64_t, Block> mPages;
  std::map<EFI_MEMORY_TYPE, uint64_t> mReserved;
  std::map<EFI_MEMORY_TYPE, uint64_t> mFreedInMap;  // pages freed so far, by type
  std::vector<Fault> mFaults;
  uint64_t mPoolAttempts = 0;
  uint64_t mPageAttempts = 0;
  uint64_t mSequence = 0;
  uint64_t mMapKey = 1;
  uint64_t mPoolFillLimit = ~0ULL;
};

bool IsValidAllocationType(EFI_MEMORY_TYPE Type);

}  // namespace emu
