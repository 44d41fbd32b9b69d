// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pointer-conversion registration: refused for a boot-service image, made in
// start-up order for a runtime image, the protocol arriving later, SMM, and
// the tear-down that withdraws what was registered and never closes an event
// twice.
#include <gtest/gtest.h>

#include <vector>

#include "ExitBootTracking/ExitBootTracking.h"
#include "FirmwareServices/FirmwareServices.h"
#include "PlatformTestMachine.h"
#include "RuntimeConversion/RuntimeConversion.h"

namespace {

using platformtest::PlatformTestMachine;

std::vector<VOID **> Registrations(const emu::PointerConversionRecorder &R, bool Register) {
  std::vector<VOID **> Out;
  for (const auto &C : R.Calls()) {
    if (C.Register == Register) {
      Out.push_back(C.Address);
    }
  }
  return Out;
}

emu::PeerOptions WithoutPointerConversion() {
  emu::PeerOptions O;
  O.PointerConversion = false;
  return O;
}

TEST(PointerConversion, BootServiceImageRegistersNothing) {
  PlatformTestMachine T;
  PointerConversionStartup(T.ImageHandle, T.Machine.SystemTable());
  EXPECT_EQ(gPointerConversion, T.Peers->PointerConversion.Protocol());
  EXPECT_EQ(gIsRuntimeImage, 0);
  EXPECT_EQ(gPointerConversionNotifyEvent, nullptr);
  RegisterFixedAddress();
  ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable());
  VOID *Variable = nullptr;
  EXPECT_EQ(RegisterForConversion(&Variable), EFI_ABORTED);
  EXPECT_EQ(UnregisterForConversion(&Variable), EFI_ABORTED);
  ExitBootTrackingTeardown();
  PointerConversionTeardown();
  EXPECT_TRUE(T.Peers->PointerConversion.Calls().empty());
}

TEST(PointerConversion, RuntimeImageRegistersInStartupOrderAndWithdrawsAtTeardown) {
  PlatformTestMachine T;
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  PointerConversionStartup(Runtime, T.Machine.SystemTable());
  RegisterFixedAddress();
  ExitBootTrackingStartup(Runtime, T.Machine.SystemTable());
  const std::vector<VOID **> Expected = {(VOID **)&gPointerConversion, (VOID **)&gFixedRuntimeAddress,
                                         (VOID **)&gRuntimeServicesCopy};
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, true), Expected);
  EXPECT_EQ(gRuntimeServicesCopy, gRuntimeServices);

  ExitBootTrackingTeardown();
  PointerConversionTeardown();
  const std::vector<VOID **> Withdrawn = {(VOID **)&gRuntimeServicesCopy, (VOID **)&gFixedRuntimeAddress,
                                          (VOID **)&gPointerConversion};
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, false), Withdrawn);
  EXPECT_TRUE(T.Peers->PointerConversion.Registered().empty());
}

TEST(PointerConversion, RegisteredVariablesAreConvertedInPlace) {
  PlatformTestMachine T;
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  PointerConversionStartup(Runtime, T.Machine.SystemTable());
  RegisterFixedAddress();
  EXPECT_EQ(gFixedRuntimeAddress, 0xFED30880u);
  T.Peers->PointerConversion.ConvertAll(0x1000);
  EXPECT_EQ(gFixedRuntimeAddress, 0xFED31880u);
  EXPECT_EQ((uintptr_t)gPointerConversion, (uintptr_t)T.Peers->PointerConversion.Protocol() + 0x1000);
}

TEST(PointerConversion, ProtocolInstalledLaterRegistersOnlyItselfAndClosesItsEvent) {
  PlatformTestMachine T(WithoutPointerConversion());
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  PointerConversionStartup(Runtime, T.Machine.SystemTable());
  ASSERT_NE(gPointerConversionNotifyEvent, nullptr);
  EFI_EVENT Armed = gPointerConversionNotifyEvent;
  EXPECT_EQ(gPointerConversion, nullptr);
  RegisterFixedAddress();
  ExitBootTrackingStartup(Runtime, T.Machine.SystemTable());

  T.Peers->PointerConversion.Install(T.Machine);
  EXPECT_EQ(gPointerConversion, T.Peers->PointerConversion.Protocol());
  const std::vector<VOID **> Only = {(VOID **)&gPointerConversion};
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, true), Only);
  EXPECT_FALSE(T.Machine.Events().IsOpen(Armed));
  EXPECT_EQ(gPointerConversionNotifyEvent, nullptr);

  // The refused registrations stay refused; the tear-down withdraws only what the notification made.
  ExitBootTrackingTeardown();
  PointerConversionTeardown();
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, false), Only);
  EXPECT_TRUE(T.Peers->PointerConversion.Registered().empty());
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(PointerConversion, TeardownClosesAPendingNotificationOnce) {
  PlatformTestMachine T(WithoutPointerConversion());
  PointerConversionStartup(T.ImageHandle, T.Machine.SystemTable());
  EFI_EVENT Armed = gPointerConversionNotifyEvent;
  ASSERT_NE(Armed, nullptr);
  ASSERT_TRUE(T.Machine.Events().IsOpen(Armed));
  PointerConversionTeardown();
  EXPECT_FALSE(T.Machine.Events().IsOpen(Armed));
  EXPECT_EQ(gPointerConversionNotifyEvent, nullptr);
  PointerConversionTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(PointerConversion, InsideSmmNothingIsSetUp) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  size_t EventsBefore = T.Machine.Events().OpenEvents().size();
  PointerConversionStartup(Runtime, T.Machine.SystemTable());
  EXPECT_EQ(gPointerConversion, nullptr);
  EXPECT_EQ(gIsRuntimeImage, 0);
  EXPECT_EQ(gPointerConversionNotifyEvent, nullptr);
  EXPECT_EQ(T.Machine.Events().OpenEvents().size(), EventsBefore);
  RegisterFixedAddress();
  EXPECT_TRUE(T.Peers->PointerConversion.Calls().empty());
}

}  // namespace
