// SPDX-License-Identifier: BSD-2-Clause-Patent
// Exit-boot-services tracking outside SMM (flag, self-closing event, no
// second close at tear-down) and inside SMM (SMM variable protocol found,
// awaited, and the wait unhooked at tear-down).
#include <gtest/gtest.h>

#include "ExitBootTracking/ExitBootTracking.h"
#include "PlatformTestMachine.h"
#include "Protocol/SmmVariable.h"

namespace {

using platformtest::PlatformTestMachine;

TEST(ExitBootTracking, FlagRaisedByTheGroupAndEventClosedOnce) {
  PlatformTestMachine T;
  EXPECT_EQ(ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  EFI_EVENT Event = gExitBootNotifyEvent;
  ASSERT_NE(Event, nullptr);
  EXPECT_EQ(gBootServicesEnded, 0);
  T.Machine.SignalExitBootServices();
  EXPECT_EQ(gBootServicesEnded, 1);
  EXPECT_FALSE(T.Machine.Events().IsOpen(Event));
  EXPECT_EQ(gExitBootNotifyEvent, nullptr);
  ExitBootTrackingTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(ExitBootTracking, TeardownBeforeTheSignalClosesTheEvent) {
  PlatformTestMachine T;
  ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable());
  EFI_EVENT Event = gExitBootNotifyEvent;
  ExitBootTrackingTeardown();
  EXPECT_FALSE(T.Machine.Events().IsOpen(Event));
  T.Machine.SignalExitBootServices();
  EXPECT_EQ(gBootServicesEnded, 0);
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(ExitBootTracking, EventCreationFailureIsTheResult) {
  PlatformTestMachine T;
  T.Machine.Faults().Fail("CreateEventEx", EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gExitBootNotifyEvent, nullptr);
  ExitBootTrackingTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(ExitBootTracking, InsideSmmTheVariableProtocolIsTakenWhenPresent) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  static UINT8 Variable;
  T.Peers->Smm.InstallSmmProtocol(gEfiSmmVariableProtocolGuid, &Variable);
  EXPECT_EQ(ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(gVariableSmst, T.Peers->Smm.Smst());
  EXPECT_EQ(gSmmVariableProtocol, &Variable);
  EXPECT_EQ(gExitBootNotifyEvent, nullptr);
  EXPECT_EQ(gRuntimeServicesCopy, nullptr);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 0u);
}

TEST(ExitBootTracking, InsideSmmTheVariableProtocolIsAwaitedAndTheWaitUnhookedAtTeardown) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  EXPECT_EQ(ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(gSmmVariableProtocol, nullptr);
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 1u);
  static UINT8 Variable;
  T.Peers->Smm.InstallSmmProtocol(gEfiSmmVariableProtocolGuid, &Variable);
  EXPECT_EQ(gSmmVariableProtocol, &Variable);
  ExitBootTrackingTeardown();
  EXPECT_EQ(T.Peers->Smm.Notifications(gEfiSmmVariableProtocolGuid), 0u);
}

TEST(ExitBootTracking, InsideSmmWithoutTheTableNothingIsLookedUp) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  T.Peers->Smm.SetSmstAvailable(false);
  EXPECT_TRUE(EFI_ERROR(ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable())));
  EXPECT_EQ(gVariableSmst, nullptr);
  EXPECT_EQ(T.Peers->Smm.CallCount("SmmLocateProtocol"), 0u);
}

}  // namespace
