// Pool failure injected at each allocation of one complete scenario in turn
// (selection, option entry, confirmation): the screen never crashes, leaves
// the caller's attribute in force and leaks nothing.
#include "ScreenFixture.h"

namespace fus::test {
namespace {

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
  CallResult Clean = Run();
  ASSERT_EQ(Clean.Status, EFI_SUCCESS);
  uint64_t Count = Machine().Memory().Attempts(AllocationCounter::Pool) - Before;
  FreeHandedOver(Clean);
  ASSERT_GT(Count, 10u);

  for (uint64_t Nth = 1; Nth <= Count; Nth++) {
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
