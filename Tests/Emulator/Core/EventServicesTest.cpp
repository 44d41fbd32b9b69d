// SPDX-License-Identifier: BSD-2-Clause-Patent
// Events and TPLs: when notify functions run, in which order, at which TPL;
// event groups and the exit-boot-services group; closing twice is recorded.
#include <string>
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Checks event dispatch by letting one notify function, Record, log the name and TPL of every run
// into gCalls. Each event carries a Tag as its context, which gives Record the name to log, the
// platform to ask for the TPL and the choice to close its own event. The tests then signal events
// at chosen TPLs and compare the log with the expected order. Tags live on the test's stack, so an
// event must not be signalled after its Tag has gone.
struct Call {
  std::string Name;
  EFI_TPL Tpl;
};
// Global because a notify function receives nothing but the event and its context pointer.
std::vector<Call> gCalls;

struct Tag {
  const char *Name;
  // When set, Record closes the event from inside its own notify call.
  bool CloseSelf = false;
  Platform *Machine = nullptr;  // the notify function's way to the platform; set when the event is made
};

// Machine in the Tag must be set before the event can run. The call is logged before the close, so
// a self-closing event still leaves its entry.
VOID EFIAPI Record(EFI_EVENT Event, VOID *Context) {
  Tag *T = (Tag *)Context;
  gCalls.push_back({T->Name, T->Machine->Events().CurrentTpl()});
  if (T->CloseSelf) {
    T->Machine->BootServices()->CloseEvent(Event);
  }
}

class EventServicesTest : public PlatformTest {
 protected:
  // The log outlives a test, so each fixture starts by emptying it.
  EventServicesTest() { gCalls.clear(); }
  // Fills in the Tag's platform pointer before the event exists, so no run can find it null. A
  // null Group makes an event that belongs to no group. A failed creation is reported as a test
  // failure but does not stop the test.
  EFI_EVENT Create(UINT32 Type, EFI_TPL Tpl, Tag *Context, const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    Context->Machine = &Machine;
    EXPECT_EQ(Bs->CreateEventEx(Type, Tpl, Record, Context, Group, &Event), EFI_SUCCESS);
    return Event;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> Result;
    for (const Call &C : gCalls) {
      Result.push_back(C.Name);
    }
    return Result;
  }
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
};

struct SignalCase {
  EFI_TPL EventTpl;
  EFI_TPL SignalTpl;
  bool RunsAtOnce;
};

TEST_F(EventServicesTest, NotifyRunsAtOnceOnlyWhenSignalledBelowItsTpl) {
  // The third case is the border: an event signalled at exactly its own TPL has to wait.
  const SignalCase Cases[] = {
      {TPL_CALLBACK, TPL_APPLICATION, true}, {TPL_NOTIFY, TPL_CALLBACK, true},    {TPL_CALLBACK, TPL_CALLBACK, false},
      {TPL_CALLBACK, TPL_NOTIFY, false},     {TPL_NOTIFY, TPL_HIGH_LEVEL, false},
  };
  for (const SignalCase &C : Cases) {
    SCOPED_TRACE("event TPL " + std::to_string(C.EventTpl) + ", signalled at " + std::to_string(C.SignalTpl));
    // The fixture empties the log only once per test, and each case counts from zero.
    gCalls.clear();
    Tag T{"e"};
    EFI_EVENT Event = Create(EVT_NOTIFY_SIGNAL, C.EventTpl, &T);
    EFI_TPL Old = Bs->RaiseTPL(C.SignalTpl);
    EXPECT_EQ(Bs->SignalEvent(Event), EFI_SUCCESS);
    EXPECT_EQ(gCalls.size(), C.RunsAtOnce ? 1u : 0u);
    // Lowering the TPL is what runs a notify that was held back; one that already ran must not run
    // again here.
    Bs->RestoreTPL(Old);
    ASSERT_EQ(gCalls.size(), 1u) << "runs once, by the time the TPL is back";
    EXPECT_EQ(gCalls[0].Tpl, C.EventTpl) << "runs at its own TPL";
    EXPECT_EQ(Machine.Events().CurrentTpl(), (EFI_TPL)TPL_APPLICATION);
    // The Tag ends with this iteration, so the event must not outlive it.
    Bs->CloseEvent(Event);
  }
}

TEST_F(EventServicesTest, PendingNotifiesRunHighestTplFirstThenInSignalOrder) {
  Tag A{"a-callback"}, B{"b-notify"}, C{"c-callback"};
  EFI_EVENT Ea = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &A);
  EFI_EVENT Eb = Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &B);
  EFI_EVENT Ec = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &C);
  // Nothing can run at TPL_HIGH_LEVEL, so the signals below only queue up.
  EFI_TPL Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
  Bs->SignalEvent(Ea);
  Bs->SignalEvent(Eb);
  Bs->SignalEvent(Ec);
  Bs->SignalEvent(Ea);  // already pending: no second run
  // Lowers only part of the way, from 31 to 8. The notify at 16 is above that and runs, while the
  // two at 8 stay pending.
  Bs->RestoreTPL(TPL_CALLBACK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b-notify"}));
  // Back at TPL_APPLICATION both callbacks run, a before c because it was signalled first; its
  // repeated signal neither adds a run nor moves it back.
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b-notify", "a-callback", "c-callback"}));
}

TEST_F(EventServicesTest, SignallingOneGroupMemberRunsTheWholeGroup) {
  const EFI_GUID Group = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  Tag A{"a"}, B{"b"}, Other{"other"};
  EFI_EVENT Ea = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &A, &Group);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &B, &Group);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Other);
  Bs->SignalEvent(Ea);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventServicesTest, ExitBootServicesGroupHoldsBothWaysOfJoiningIt) {
  // This event is made with CreateEvent directly and not through Create, so its platform pointer
  // is set here.
  Tag ByType{"by-type", false, &Machine}, ByGroup{"by-group"}, Outside{"outside"};
  EFI_EVENT E1;
  // The event type alone puts this one in the group; the next one joins by naming the group's
  // GUID.
  ASSERT_EQ(Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Record, &ByType, &E1), EFI_SUCCESS);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &ByGroup, &gEfiEventExitBootServicesGuid);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Outside);
  Machine.SignalExitBootServices();
  EXPECT_EQ(Names(), (std::vector<std::string>{"by-type", "by-group"}));
}

TEST_F(EventServicesTest, NotifyThatClosesItsOwnEventIsSafeAndASecondCloseIsRecorded) {
  Tag Closer{"closer", true}, Next{"next"};
  EFI_EVENT Event = Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Closer, &gEfiEventExitBootServicesGuid);
  Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Next, &gEfiEventExitBootServicesGuid);
  // Closer removes itself while the group is being run, and that must not keep the next member
  // from its turn.
  Machine.SignalExitBootServices();
  EXPECT_EQ(Names(), (std::vector<std::string>{"closer", "next"}));
  EXPECT_FALSE(Machine.Events().IsOpen(Event));
  // Closing from inside the notify is a regular close, so nothing is recorded yet.
  EXPECT_TRUE(Machine.Events().BadCloses().empty());
  EXPECT_EQ(Bs->CloseEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Machine.Events().BadCloses(), std::vector<EFI_EVENT>{Event});
  Machine.SignalExitBootServices();
  EXPECT_EQ(Names(), (std::vector<std::string>{"closer", "next", "next"})) << "a closed event never runs again";
}

// The free is reached only if the allocation succeeds, so two reported problems also show that the
// forbidden allocation was still carried out.
VOID EFIAPI AllocateInNotify(EFI_EVENT, VOID *Context) {
  EFI_BOOT_SERVICES *Services = static_cast<Platform *>(Context)->BootServices();
  VOID *Buffer;
  if (Services->AllocatePool(EfiBootServicesData, 8, &Buffer) == EFI_SUCCESS) {
    Services->FreePool(Buffer);
  }
}

TEST_F(EventServicesTest, ExitBootServicesNotifyMayNotUseMemoryServices) {
  std::vector<std::string> Problems;
  Machine.SetProblemHandler([&](const std::string &M) { Problems.push_back(M); });
  EFI_EVENT Event;
  Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, AllocateInNotify, &Machine, &gEfiEventExitBootServicesGuid,
                    &Event);
  // The notify runs here too, but the ban depends on how the group was signalled and not on the
  // group itself.
  Bs->SignalEvent(Event);  // an ordinary signal of the group: not ExitBootServices
  EXPECT_TRUE(Problems.empty());
  Machine.SignalExitBootServices();
  ASSERT_EQ(Problems.size(), 2u);
  EXPECT_EQ(Problems[0], "AllocatePool called from an exit-boot-services notify function");
  EXPECT_EQ(Problems[1], "FreePool called from an exit-boot-services notify function");
}

TEST_F(EventServicesTest, CreateRefusesContradictoryRequests) {
  const EFI_GUID Group = {0x9, 0x9, 0x9, {9, 9, 9, 9, 9, 9, 9, 9}};
  const struct {
    const char *What;
    UINT32 Type;
    EFI_TPL Tpl;
    EFI_EVENT_NOTIFY Notify;
    const EFI_GUID *Group;
  } Cases[] = {
      {"wait and signal at once", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr},
      {"notify without a function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr},
      {"notify at TPL_APPLICATION", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, nullptr},
      {"notify at TPL_HIGH_LEVEL", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Record, nullptr},
      {"unknown type bits", 0x00000400, TPL_CALLBACK, Record, nullptr},
      {"exit-boot-services type with a group", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &Group},
  };
  for (const auto &C : Cases) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(C.Type, C.Tpl, C.Notify, nullptr, C.Group, &Event), EFI_INVALID_PARAMETER) << C.What;
    // A refused request must not write a handle.
    EXPECT_EQ(Event, nullptr) << C.What;
  }
  // Any refused request that still left an event open would raise this count.
  EXPECT_TRUE(Machine.Events().OpenEvents().size() == 1) << "only ConIn's WaitForKey";
}

TEST_F(EventServicesTest, CheckEventConsumesTheSignalOfAPlainEvent) {
  EFI_EVENT Plain;
  // With type 0 there is no notify function, so a TPL of 0 is accepted.
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);
  Bs->SignalEvent(Plain);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_SUCCESS);
  // The successful check above reset the event, so the same signal is not seen twice.
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);
  Tag T{"t"};
  // An event that notifies on signal cannot be polled, signalled or not.
  EXPECT_EQ(Bs->CheckEvent(Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &T)), EFI_INVALID_PARAMETER);
}

TEST_F(EventServicesTest, LoweringTheTplThroughRaiseTplIsAProblem) {
  std::vector<std::string> Problems;
  Machine.SetProblemHandler([&](const std::string &M) { Problems.push_back(M); });
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  // Even the refused call returns the current TPL, 16, as a normal raise would.
  EXPECT_EQ(Bs->RaiseTPL(TPL_CALLBACK), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(Machine.Events().CurrentTpl(), (EFI_TPL)TPL_NOTIFY) << "refused";
  Bs->RestoreTPL(Old);
  // The TPL is back at 4 by now, so restoring to 8 would raise it, which is the opposite misuse.
  Bs->RestoreTPL(TPL_CALLBACK);
  ASSERT_EQ(Problems.size(), 2u);
  EXPECT_NE(Problems[0].find("RaiseTPL(8)"), std::string::npos) << Problems[0];
  EXPECT_NE(Problems[1].find("RestoreTPL(8)"), std::string::npos) << Problems[1];
}

}  // namespace
}  // namespace emu
