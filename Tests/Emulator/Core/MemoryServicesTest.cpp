// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool and pages: tracking with type and sequence, injected allocation
// failures counted over pool, pages or both, address limits that hold on the
// host, and frees of memory that was never handed out.
#include <string>
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Calls the pool and page services through the boot services table and compares their results with
// the records kept by Machine.Memory(). That object counts allocation attempts, makes chosen ones
// fail, and lists what is still allocated. Wrong frees are returned as errors and also reported to
// the problem handler. The counters keep running within a test, so injected failures are placed
// relative to their current value.
class MemoryServicesTest : public PlatformTest {
 protected:
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
};

TEST_F(MemoryServicesTest, FailsTheNthAttemptOfTheChosenCounter) {
  const struct {
    const char *What;
    AllocationCounter Counter;
    uint64_t Nth;
    bool FromThenOn;
    std::string Steps;     // P = pool, G = pages
    std::string Expected;  // + = allocated, - = EFI_OUT_OF_RESOURCES
  } Cases[] = {
      {"second pool", AllocationCounter::Pool, 2, false, "PGPP", "++-+"},
      {"first pages", AllocationCounter::Pages, 1, false, "PGPG", "+-++"},
      {"second of any", AllocationCounter::Any, 2, false, "GPPG", "+-++"},
      {"pool from the second on", AllocationCounter::Pool, 2, true, "PPGP", "+-+-"},
      {"any from the third on", AllocationCounter::Any, 3, true, "PGPG", "++--"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    // A fault set to last from some attempt on would otherwise reach into the next case.
    Machine.Memory().ClearFaults();
    MemoryServices &M = Machine.Memory();
    uint64_t PoolBase = M.Attempts(AllocationCounter::Pool);
    uint64_t PageBase = M.Attempts(AllocationCounter::Pages);
    uint64_t AnyBase = M.Attempts(AllocationCounter::Any);
    // Attempt numbers are absolute and grow from case to case, so the chosen counter's present
    // value is the base for Nth.
    uint64_t Base = C.Counter == AllocationCounter::Pool    ? PoolBase
                    : C.Counter == AllocationCounter::Pages ? PageBase
                                                            : AnyBase;
    // For "second pool" the steps PGPP make pool attempts 1, 2 and 3, with the page step not
    // counted. Only attempt 2 fails, which gives ++-+. For "any from the third on" each step of
    // PGPG counts, so the result is ++--.
    M.FailAllocation(C.Counter, Base + C.Nth, C.FromThenOn);
    std::string Got;
    for (char Step : C.Steps) {
      EFI_STATUS Status;
      if (Step == 'P') {
        VOID *Buffer = nullptr;
        Status = Bs->AllocatePool(EfiBootServicesData, 16, &Buffer);
        if (Status == EFI_SUCCESS) {
          // Freed at once, so no step depends on memory held by an earlier one.
          Bs->FreePool(Buffer);
        }
      } else {
        EFI_PHYSICAL_ADDRESS Address = 0;
        Status = Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Address);
        if (Status == EFI_SUCCESS) {
          Bs->FreePages(Address, 1);
        }
      }
      EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES);
      Got += Status == EFI_SUCCESS ? '+' : '-';
    }
    EXPECT_EQ(Got, C.Expected);
  }
}

TEST_F(MemoryServicesTest, LeaksListWhatIsStillAllocatedWithTypeAndOrder) {
  VOID *A, *B, *C;
  Bs->AllocatePool(EfiBootServicesData, 10, &A);
  Bs->AllocatePool(EfiRuntimeServicesData, 20, &B);
  Bs->AllocatePool(EfiBootServicesData, 30, &C);
  EFI_PHYSICAL_ADDRESS Pages;
  Bs->AllocatePages(AllocateAnyPages, EfiACPIMemoryNVS, 2, &Pages);
  // Only A is released, which leaves two pool buffers and one page run to be listed, in the order
  // they were allocated.
  Bs->FreePool(A);

  auto All = Machine.Memory().Leaks();
  ASSERT_EQ(All.size(), 3u);
  EXPECT_EQ(All[0].Address, (uint64_t)B);
  EXPECT_EQ(All[1].Address, (uint64_t)C);
  EXPECT_EQ(All[2].Kind, AllocationKind::Pages);
  EXPECT_EQ(All[2].Size, 2 * EFI_PAGE_SIZE);
  EXPECT_LT(All[0].Sequence, All[1].Sequence);
  // Of the two EfiBootServicesData buffers, A was freed, so only the one of 30 bytes is left.
  auto Data = Machine.Memory().Leaks(EfiBootServicesData);
  ASSERT_EQ(Data.size(), 1u);
  EXPECT_EQ(Data[0].Size, 30u);
  // Find accepts an address inside an allocation: offset 29 is the last byte of the 30.
  auto Inside = Machine.Memory().Find((char *)C + 29);
  ASSERT_TRUE(Inside.has_value());
  EXPECT_EQ(Inside->Address, (uint64_t)C);
  auto After = Machine.Memory().Find((char *)C + 30);
  // Another allocation may happen to begin there, so only a match with C itself is wrong.
  EXPECT_TRUE(!After || After->Address != (uint64_t)C) << "one past the end is not inside";
}

TEST_F(MemoryServicesTest, FreeingWhatWasNeverHandedOutIsAProblem) {
  std::vector<std::string> Problems;
  Machine.SetProblemHandler([&](const std::string &M) { Problems.push_back(M); });
  // Its address lies on the stack, so no allocation can have returned it.
  int Local;
  VOID *Buffer;
  Bs->AllocatePool(EfiBootServicesData, 8, &Buffer);
  EXPECT_EQ(Bs->FreePool(&Local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_INVALID_PARAMETER) << "twice";
  EFI_PHYSICAL_ADDRESS Pages;
  Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Pages);
  // The start address is right here and only the count is wrong, which gives a different error
  // from an address that starts no allocation.
  EXPECT_EQ(Bs->FreePages(Pages, 2), EFI_INVALID_PARAMETER) << "wrong page count";
  EXPECT_EQ(Bs->FreePages(Pages + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  // The two refused frees must have left the run whole, or this one would fail.
  EXPECT_EQ(Bs->FreePages(Pages, 3), EFI_SUCCESS);
  // The four are the stack address, the second free, the wrong page count and the address inside
  // the run, in that order.
  ASSERT_EQ(Problems.size(), 4u);
  EXPECT_NE(Problems[0].find("FreePool"), std::string::npos);
  EXPECT_NE(Problems[2].find("2 pages"), std::string::npos) << Problems[2];
}

TEST_F(MemoryServicesTest, MaxAddressAllocationsLieBelowTheLimitAndAreUsable) {
  // The highest addresses below 4 GiB, 768 MiB and 32 MiB.
  const uint64_t Limits[] = {0xFFFFFFFFULL, 0x2FFFFFFFULL, 0x01FFFFFFULL};
  for (uint64_t Limit : Limits) {
    // The limit goes in through the same variable that brings the chosen address back.
    EFI_PHYSICAL_ADDRESS Address = Limit;
    ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 3, &Address), EFI_SUCCESS) << Limit;
    // The limit is inclusive, so the last byte of the three pages may equal it but not pass it.
    EXPECT_LE(Address + 3 * EFI_PAGE_SIZE - 1, Limit);
    EXPECT_EQ(Address % EFI_PAGE_SIZE, 0u);
    ((volatile uint8_t *)Address)[3 * EFI_PAGE_SIZE - 1] = 0x5A;
  }
  // Under this limit only the page at address 0 would fit, and that one is not handed out.
  EFI_PHYSICAL_ADDRESS TooLow = 0x1000;
  EXPECT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &TooLow), EFI_NOT_FOUND);
  // One run per limit is still held; the failed request added none.
  EXPECT_EQ(Machine.Memory().Leaks(EfiACPIMemoryNVS).size(), 3u);
}

TEST_F(MemoryServicesTest, AddressAllocationGetsThatAddressOnce) {
  // Lets the host pick an address first, so that the request for a fixed address names one known
  // to be obtainable.
  EFI_PHYSICAL_ADDRESS Probe = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Probe), EFI_SUCCESS);
  Bs->FreePages(Probe, 1);
  EFI_PHYSICAL_ADDRESS Address = Probe;
  ASSERT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, Probe);
  EFI_PHYSICAL_ADDRESS Again = Probe;
  // The page is still held from the request above, so the same address cannot be given twice.
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Again), EFI_NOT_FOUND);
  // One byte past a page boundary can never be the start of a page run.
  EFI_PHYSICAL_ADDRESS Odd = Probe + 1;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Odd), EFI_NOT_FOUND);
}

TEST_F(MemoryServicesTest, MemoryMapReportsPageAllocations) {
  EFI_PHYSICAL_ADDRESS Pages;
  Bs->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 4, &Pages);
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // The first call passes a size of 0 and learns the needed size from the error.
  ASSERT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  std::vector<EFI_MEMORY_DESCRIPTOR> Map(Size / sizeof(EFI_MEMORY_DESCRIPTOR));
  ASSERT_EQ(Bs->GetMemoryMap(&Size, Map.data(), &Key, &DescriptorSize, &Version), EFI_SUCCESS);
  // The page run is the only entry expected; the vector's own storage comes from the host heap and
  // does not show up in the map.
  ASSERT_EQ(Map.size(), 1u);
  EXPECT_EQ(Map[0].PhysicalStart, Pages);
  EXPECT_EQ(Map[0].NumberOfPages, 4u);
  EXPECT_EQ(Map[0].Type, (UINT32)EfiRuntimeServicesData);
}

// Pages of one type in the map, as a module outside sees it.
uint64_t MapPages(EFI_BOOT_SERVICES *Bs, EFI_MEMORY_TYPE Type) {
  std::vector<EFI_MEMORY_DESCRIPTOR> Map(64);
  UINTN Size = Map.size() * sizeof(EFI_MEMORY_DESCRIPTOR), Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ(Bs->GetMemoryMap(&Size, Map.data(), &Key, &DescriptorSize, &Version), EFI_SUCCESS);
  uint64_t Pages = 0;
  for (size_t I = 0; I < Size / sizeof(EFI_MEMORY_DESCRIPTOR); I++) {
    Pages += Map[I].Type == (UINT32)Type ? Map[I].NumberOfPages : 0;
  }
  return Pages;
}

// OVMF's reserved range per type and U-Boot's freed pages that keep their type.
TEST_F(MemoryServicesTest, ReservedRangesAndFreedPagesShowInTheMapAsThoseFirmwaresShowThem) {
  Machine.Memory().ReserveTypeRange(EfiACPIMemoryNVS, 8);
  EXPECT_EQ(MapPages(Bs, EfiACPIMemoryNVS), 8u);
  EFI_PHYSICAL_ADDRESS Two, Ten;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiACPIMemoryNVS, 2, &Two), EFI_SUCCESS);
  EXPECT_EQ(MapPages(Bs, EfiACPIMemoryNVS), 8u) << "taken from the range";
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiACPIMemoryNVS, 10, &Ten), EFI_SUCCESS);
  EXPECT_EQ(MapPages(Bs, EfiACPIMemoryNVS), 12u) << "past the range";
  Bs->FreePages(Ten, 10);
  Bs->FreePages(Two, 2);
  EXPECT_EQ(MapPages(Bs, EfiACPIMemoryNVS), 8u);

  Machine.Memory().KeepFreedPagesInMap(EfiRuntimeServicesData);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 3, &Two), EFI_SUCCESS);
  Bs->FreePages(Two, 3);
  EXPECT_EQ(MapPages(Bs, EfiRuntimeServicesData), 3u);
  EXPECT_TRUE(Machine.Memory().Leaks().empty()) << "freed all the same";
}

TEST_F(MemoryServicesTest, RefusesInvalidRequests) {
  VOID *Buffer;
  EXPECT_EQ(Bs->AllocatePool(EfiConventionalMemory, 8, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // One TiB is a valid request that cannot be met, so the error differs from the two above.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, (UINTN)1 << 40, &Buffer), EFI_OUT_OF_RESOURCES);
  EFI_PHYSICAL_ADDRESS Address;
  // MaxAllocateType marks the end of the enumeration and is not an allocation type.
  EXPECT_EQ(Bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Address), EFI_INVALID_PARAMETER);
  // None of the refused requests may leave a record behind.
  EXPECT_TRUE(Machine.Memory().Leaks().empty());
}

}  // namespace
}  // namespace emu
