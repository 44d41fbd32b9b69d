// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking outside SMM (flag, self-closing event, no
// second close at tear-down) and inside SMM (SMM variable protocol found,
// awaited, and the wait unhooked at tear-down).
#include <gtest/gtest.h>

#include <vector>

#include "ExitBootTracking/ExitBootTracking.h"
#include "ExitBootTracking/TrackingState.h"
#include "PlatformTestMachine.h"
#include "Protocol/SmmVariable.h"
#include "RuntimeConversion/RuntimeConversion.h"

namespace {

using platformtest::PlatformTestMachine;

// The events the start-up left open (the exit-boot-services notification).
std::vector<EFI_EVENT> StartupEvents(PlatformTestMachine &T, EFI_STATUS *Status) {
  // This runs before the count below, so an event it leaves open is not taken for one of the
  // tracking start-up's.
  PointerConversionStartup(T.ImageHandle, T.Machine.SystemTable());
  size_t Before = T.Machine.Events().OpenEvents().size();
  *Status = ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable());
  std::vector<EFI_EVENT> Out;
  std::vector<emu::EventInfo> After = T.Machine.Events().OpenEvents();
  // Takes everything past the old count as new. That holds only while the event list keeps
  // creation order and the start-up closes none of the events that were open before it.
  for (size_t I = Before; I < After.size(); I++) {
    Out.push_back(After[I].Event);
  }
  return Out;
}

// Follows one event through its whole life: opened by the start-up, closed by the signal that
// raises the flag, then left alone by tear-down.
TEST(ExitBootTracking, FlagRaisedByTheGroupAndEventClosedOnce) {
  PlatformTestMachine T;
  EFI_STATUS Status;
  std::vector<EFI_EVENT> Events = StartupEvents(T, &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
  ASSERT_EQ(Events.size(), 1u);
  EFI_EVENT Event = Events[0];
  EXPECT_FALSE(BootServicesEnded());
  T.Machine.SignalExitBootServices();
  EXPECT_TRUE(BootServicesEnded());
  EXPECT_FALSE(T.Machine.Events().IsOpen(Event));
  // The event is already closed here, so tear-down has to know that. Closing the same handle again
  // would show up in the bad-close list checked next.
  ExitBootTrackingTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty()) << "closed by itself, not again at tear-down";
}

TEST(ExitBootTracking, TeardownBeforeTheSignalClosesTheEvent) {
  PlatformTestMachine T;
  EFI_STATUS Status;
  std::vector<EFI_EVENT> Events = StartupEvents(T, &Status);
  ASSERT_EQ(Events.size(), 1u);
  ExitBootTrackingTeardown();
  EXPECT_FALSE(T.Machine.Events().IsOpen(Events[0]));
  // Signalled after tear-down on purpose: with the notification gone, the flag must stay down.
  T.Machine.SignalExitBootServices();
  EXPECT_FALSE(BootServicesEnded());
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(ExitBootTracking, EventCreationFailureIsTheResult) {
  PlatformTestMachine T;
  // Set before the start-up, so its event creation fails and that same status has to come back
  // through Status.
  T.Machine.Faults().Fail("CreateEventEx", EFI_OUT_OF_RESOURCES);
  EFI_STATUS Status;
  EXPECT_TRUE(StartupEvents(T, &Status).empty());
  EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  // No event exists at this point, so tear-down must not try to close one.
  ExitBootTrackingTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(ExitBootTracking, InsideSmmTheVariableProtocolIsTakenWhenPresent) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  // Only the address is compared. Static storage keeps that address valid after the test body
  // returns.
  static UINT8 Variable;
  T.Peers->Smm.InstallSmmProtocol(gEfiSmmVariableProtocolGuid, &Variable);
  EFI_STATUS Status;
  EXPECT_TRUE(StartupEvents(T, &Status).empty()) << "no exit-boot-services notification inside SMM";
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(T.Peers->Smm.CallCount("SmmLocateProtocol"), 1u) << "asked through the SMM table";
  EXPECT_EQ(SmmVariableProtocol(), &Variable);
  EXPECT_TRUE(T.Peers->PointerConversion.Calls().empty()) << "no runtime-services copy inside SMM";
  // The protocol was found at once, so no wait was registered for it.
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 0u);
}

TEST(ExitBootTracking, InsideSmmTheVariableProtocolIsAwaitedAndTheWaitUnhookedAtTeardown) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  EFI_STATUS Status;
  StartupEvents(T, &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(SmmVariableProtocol(), nullptr);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 1u);
  static UINT8 Variable;
  // Installing the protocol is what ends the wait: the test calls nothing else before the pointer
  // turns from null to this address.
  T.Peers->Smm.InstallSmmProtocol(gEfiSmmVariableProtocolGuid, &Variable);
  EXPECT_EQ(SmmVariableProtocol(), &Variable);
  ExitBootTrackingTeardown();
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 0u);
}

// In SMM but without its table, the start-up has to return an error before it makes any lookup.
TEST(ExitBootTracking, InsideSmmWithoutTheTableNothingIsLookedUp) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  T.Peers->Smm.SetSmstAvailable(false);
  EFI_STATUS Status;
  StartupEvents(T, &Status);
  EXPECT_TRUE(EFI_ERROR(Status));
  EXPECT_EQ(T.Peers->Smm.CallCount("SmmLocateProtocol"), 0u);
  ExitBootTrackingTeardown();
  // Covers start-up and tear-down together. Removing a notification goes through the same SMM
  // service as adding one, so a single call from either would break the zero.
  EXPECT_EQ(T.Peers->Smm.CallCount("SmmRegisterProtocolNotify"), 0u) << "no SMM table to unhook through";
}

}  // namespace
