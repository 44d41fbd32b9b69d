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

// Checks which variables the library registers for pointer conversion and withdraws again, by
// reading the calls an emulated protocol recorded. PointerConversionStartup runs before the other
// registrations and PointerConversionTeardown after the other tear-down. Registrations splits the
// log into registered and withdrawn addresses in call order, and StartupNotification finds the
// event that waits for a protocol not yet installed. The library's registration state is not part
// of the machine: it outlives one and is reset by the next start-up.
std::vector<VOID **> Registrations(const emu::PointerConversionRecorder &R, bool Register) {
  std::vector<VOID **> Out;
  for (const auto &C : R.Calls()) {
    if (C.Register == Register) {
      Out.push_back(C.Address);
    }
  }
  return Out;
}

// For start-ups that have to wait for the protocol. A test can still add it later with Install.
emu::PeerOptions WithoutPointerConversion() {
  emu::PeerOptions O;
  O.PointerConversion = false;
  return O;
}

// The events the platform holds open, in creation order.
std::vector<EFI_EVENT> OpenEvents(PlatformTestMachine &T) {
  std::vector<EFI_EVENT> Out;
  for (const emu::EventInfo &E : T.Machine.Events().OpenEvents()) {
    Out.push_back(E.Event);
  }
  return Out;
}

// The one event the start-up left open (the wait for the protocol), or null.
EFI_EVENT StartupNotification(PlatformTestMachine &T, EFI_HANDLE Image) {
  std::vector<EFI_EVENT> Before = OpenEvents(T);
  PointerConversionStartup(Image, T.Machine.SystemTable());
  std::vector<EFI_EVENT> After = OpenEvents(T);
  EXPECT_LE(After.size(), Before.size() + 1);
  // The list is in creation order, so an event added by the start-up is the last one.
  return After.size() > Before.size() ? After.back() : nullptr;
}

TEST(PointerConversion, BootServiceImageRegistersNothing) {
  PlatformTestMachine T;
  EXPECT_EQ(StartupNotification(T, T.ImageHandle), nullptr) << "the protocol was found: nothing to wait for";
  RegisterFixedAddress();
  ExitBootTrackingStartup(T.ImageHandle, T.Machine.SystemTable());
  VOID *Variable = nullptr;
  EXPECT_EQ(RegisterForConversion(&Variable), EFI_ABORTED) << "a boot-service image";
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
  // The protocol pointer, the fixed address and the runtime-services copy.
  const std::vector<VOID **> Registered = Registrations(T.Peers->PointerConversion, true);
  // The entries are addresses of the library's own variables, so the checks below read through
  // them. The assertion guards the indexing.
  ASSERT_EQ(Registered.size(), 3u);
  EXPECT_EQ(*Registered[0], (VOID *)T.Peers->PointerConversion.Protocol());
  EXPECT_EQ(*(const UINT64 *)Registered[1], FIXED_RUNTIME_ADDRESS);
  EXPECT_EQ(*Registered[2], (VOID *)T.Machine.RuntimeServices());

  ExitBootTrackingTeardown();
  PointerConversionTeardown();
  // Withdrawal runs in the reverse of the start-up order, which leaves the protocol pointer until
  // last.
  const std::vector<VOID **> Withdrawn = {Registered[2], Registered[1], Registered[0]};
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, false), Withdrawn);
  EXPECT_TRUE(T.Peers->PointerConversion.Registered().empty());
}

TEST(PointerConversion, RegisteredVariablesAreConvertedInPlace) {
  PlatformTestMachine T;
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  PointerConversionStartup(Runtime, T.Machine.SystemTable());
  RegisterFixedAddress();
  const std::vector<VOID **> Registered = Registrations(T.Peers->PointerConversion, true);
  // Two entries instead of three, because ExitBootTrackingStartup does not run in this test.
  ASSERT_EQ(Registered.size(), 2u);
  EXPECT_EQ(*(const UINT64 *)Registered[1], FIXED_RUNTIME_ADDRESS);
  T.Peers->PointerConversion.ConvertAll(0x1000);
  // Read through the same address as before the conversion: the variable itself now holds the
  // moved value.
  EXPECT_EQ(*(const UINT64 *)Registered[1], FIXED_RUNTIME_ADDRESS + 0x1000);
  // The protocol pointer is a registered variable too and moves by the same amount. The casts
  // compare the addresses as numbers, without following the moved one.
  EXPECT_EQ((uintptr_t)*Registered[0], (uintptr_t)T.Peers->PointerConversion.Protocol() + 0x1000);
}

TEST(PointerConversion, ProtocolInstalledLaterRegistersOnlyItselfAndClosesItsEvent) {
  PlatformTestMachine T(WithoutPointerConversion());
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  EFI_EVENT Armed = StartupNotification(T, Runtime);
  ASSERT_NE(Armed, nullptr);
  RegisterFixedAddress();
  ExitBootTrackingStartup(Runtime, T.Machine.SystemTable());
  EXPECT_TRUE(T.Peers->PointerConversion.Calls().empty()) << "no protocol yet";

  // Installing the protocol runs the waiting notification, which registers the protocol pointer.
  // The registrations tried before this point were refused, not queued, so they do not follow now.
  T.Peers->PointerConversion.Install(T.Machine);
  const std::vector<VOID **> Only = Registrations(T.Peers->PointerConversion, true);
  ASSERT_EQ(Only.size(), 1u);
  EXPECT_EQ(*Only[0], (VOID *)T.Peers->PointerConversion.Protocol());
  // The notification has closed its own event. The tear-down must therefore leave it alone, which
  // BadCloses confirms at the end.
  EXPECT_FALSE(T.Machine.Events().IsOpen(Armed));

  // The refused registrations stay refused; the tear-down withdraws only what the notification made.
  ExitBootTrackingTeardown();
  PointerConversionTeardown();
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, false), Only);
  EXPECT_TRUE(T.Peers->PointerConversion.Registered().empty());
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(PointerConversion, TeardownClosesAPendingNotificationOnce) {
  PlatformTestMachine T(WithoutPointerConversion());
  // A boot-service image waits for the protocol as well, so an event is open here although such an
  // image registers nothing.
  EFI_EVENT Armed = StartupNotification(T, T.ImageHandle);
  ASSERT_NE(Armed, nullptr);
  ASSERT_TRUE(T.Machine.Events().IsOpen(Armed));
  PointerConversionTeardown();
  EXPECT_FALSE(T.Machine.Events().IsOpen(Armed));
  // A second tear-down must find nothing left to close. Closing the same event again would show up
  // in BadCloses.
  PointerConversionTeardown();
  EXPECT_TRUE(T.Machine.Events().BadCloses().empty());
}

TEST(PointerConversion, InsideSmmNothingIsSetUp) {
  PlatformTestMachine T;
  // Set before the start-up runs, so that SMM is the reason for the refusal: the image is a
  // runtime one and the protocol is present.
  T.Peers->Smm.SetInSmm(true);
  EFI_HANDLE Runtime = T.MakeImageHandle(EfiRuntimeServicesCode);
  EXPECT_EQ(StartupNotification(T, Runtime), nullptr);
  VOID *Variable = nullptr;
  EXPECT_EQ(RegisterForConversion(&Variable), EFI_ABORTED);
  RegisterFixedAddress();
  EXPECT_TRUE(T.Peers->PointerConversion.Calls().empty());
}

TEST(PointerConversion, StartupForgetsWhatAnEarlierStartupRegistered) {
  {
    // No tear-down runs before this machine is destroyed, so two registrations are still
    // outstanding when the next start-up begins.
    PlatformTestMachine Earlier;
    PointerConversionStartup(Earlier.MakeImageHandle(EfiRuntimeServicesCode), Earlier.Machine.SystemTable());
    RegisterFixedAddress();
    ASSERT_EQ(Earlier.Peers->PointerConversion.Registered().size(), 2u);
  }
  // A later start-up on another platform registers only the protocol pointer
  // and withdraws only that, not what the earlier one left registered.
  PlatformTestMachine T;
  PointerConversionStartup(T.MakeImageHandle(EfiRuntimeServicesCode), T.Machine.SystemTable());
  PointerConversionTeardown();
  const std::vector<VOID **> Registered = Registrations(T.Peers->PointerConversion, true);
  ASSERT_EQ(Registered.size(), 1u);
  // An entry left over from the earlier machine would appear here as an additional withdrawal.
  EXPECT_EQ(Registrations(T.Peers->PointerConversion, false), Registered);
}

}  // namespace
