// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pool failure injected at each allocation of one complete scenario in turn
// (selection, option entry, confirmation): the screen never crashes, leaves
// the caller's attribute in force and the cursor hidden, and leaks nothing.
#include <vector>

#include "ScreenFixture.h"

namespace fus::test {
namespace {

// Sizes of the pool requests in call order, taken by wrapping the service.
std::vector<UINTN> gRequestSizes;
using AllocatePoolFunction = EFI_STATUS(EFIAPI *)(EFI_MEMORY_TYPE, UINTN, VOID **);
AllocatePoolFunction gRealAllocatePool = nullptr;

EFI_STATUS EFIAPI RecordingAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  gRequestSizes.push_back(Size);
  return gRealAllocatePool(Type, Size, Buffer);
}

// The positioned-print work buffer: every one of its failures is the same
// skipped print. Under the sanitizers (far slower) only a sample of those is
// walked; every other allocation is walked in every build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUS_SAMPLE_PRINT_BUFFERS 1
constexpr UINTN kPrintWorkBuffer = 0x10000;
#endif
#endif

bool Walked(UINTN Size, uint64_t Nth) {
#ifdef FUS_SAMPLE_PRINT_BUFFERS
  return Size != kPrintWorkBuffer || Nth % 64 == 1;
#else
  (void)Size;
  (void)Nth;
  return true;
#endif
}

using emu::AllocationCounter;
using emu::FileChoice;

class PoolFailureTest : public ScreenTest {
 protected:
  void Script() {
    ClearScript();
    Provider().InTurn({FileChoice::Fail(),
                       FileChoice::Data(ReadSample("TavroUpdateAt0x200.bin"), u"TavroUpdate.efi", u"\\EFI\\")});
    Press({kEnter, kEnter});
    Type(u"-X");
    Press({kBackspace, kEnter, kEnter, Key(u'Y')});
  }
};

TEST_F(PoolFailureTest, EveryAllocationOfAConfirmedUpdate) {
  Script();
  uint64_t Before = Machine().Memory().Attempts(AllocationCounter::Pool);
  gRequestSizes.clear();
  gRealAllocatePool = Machine().BootServices()->AllocatePool;
  Machine().BootServices()->AllocatePool = RecordingAllocatePool;
  CallResult Clean = Run();
  Machine().BootServices()->AllocatePool = gRealAllocatePool;
  ASSERT_EQ(Clean.Status, EFI_SUCCESS);
  uint64_t Count = Machine().Memory().Attempts(AllocationCounter::Pool) - Before;
  FreeHandedOver(Clean);
  ASSERT_GT(Count, 10u);
  ASSERT_EQ(gRequestSizes.size(), Count);

  for (uint64_t Nth = 1; Nth <= Count; Nth++) {
    if (!Walked(gRequestSizes[Nth - 1], Nth)) {
      continue;
    }
    SCOPED_TRACE("pool allocation " + std::to_string(Nth) + " of " + std::to_string(Count) + " fails");
    Script();
    RecoverWhenScriptEnds();
    Machine().Memory().ClearFaults();
    Machine().Memory().FailAllocation(AllocationCounter::Pool,
                                      Machine().Memory().Attempts(AllocationCounter::Pool) + Nth);
    CallResult Result = Run();
    EXPECT_TRUE(Result.Status == EFI_SUCCESS || Result.Status == EFI_NOT_FOUND ||
                Result.Status == EFI_OUT_OF_RESOURCES)
        << std::hex << Result.Status;
    EXPECT_EQ(Console().Mode().Attribute, kCallerAttribute);
    EXPECT_FALSE(Console().Mode().CursorVisible) << "the cursor is still shown after the call";
    std::vector<emu::Allocation> Left = PoolLeftByCall();
    EXPECT_EQ(Left.size(), Result.Status == EFI_SUCCESS ? 2u : 0u);
    FreeHandedOver(Result);
    if (HasFailure()) {
      break;  // one broken step says enough
    }
  }
}

}  // namespace
}  // namespace fus::test
