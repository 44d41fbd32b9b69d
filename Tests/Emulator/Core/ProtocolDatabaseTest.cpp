// SPDX-License-Identifier: BSD-2-Clause-Patent
// The protocol database: handles come and go with their protocols, every
// installation (and reinstallation) signals the registered events, a
// registration key hands out each new instance once, and the multiple-
// interface calls are all or nothing.
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Drives the protocol calls of the boot-services table and checks each result twice: by the status
// returned and by what Machine.Protocols() then reports. Notification tests share a Seen record:
// Watch creates the event, registers it for kAlpha and stores the key, and OnInstall writes down
// what the key yields at each signal. The record is passed by address, so it has to outlive the
// signals, and its inputs must be set before the first install. The later tests also use the
// platform's allocation counters and fault injector.
const EFI_GUID kAlpha = {0xA1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
const EFI_GUID kBeta = {0xB2, 0, 0, {2, 2, 2, 2, 2, 2, 2, 2}};

struct Seen {
  int Runs = 0;
  std::vector<VOID *> Found;  // what LocateProtocol with the key gave, per run
  // Filled in by RegisterProtocolNotify through Watch. It must be set before a signal arrives:
  // with a null key LocateProtocol returns the earliest instance each time, and the loop in
  // OnInstall would not end.
  VOID *Key = nullptr;
  const EFI_GUID *Also = nullptr;  // looked up without a key, to see what is installed at that moment
  bool AlsoPresent = false;
  EFI_BOOT_SERVICES *Services = nullptr;  // the notify function's way to the platform
};

VOID EFIAPI OnInstall(EFI_EVENT, VOID *Context) {
  Seen *S = (Seen *)Context;
  S->Runs++;
  VOID *Interface;
  // Each success moves the key past one instance, so the loop drains whatever is new and stops at
  // the first failure. After one install of &A2 the first call yields &A2, the second fails, and
  // Found grows by one entry for that run.
  while (S->Services->LocateProtocol(&kAlpha, S->Key, &Interface) == EFI_SUCCESS) {
    S->Found.push_back(Interface);
  }
  // Only the status matters here. It tells whether the other protocol was already installed while
  // the notification ran, which a check after the install call could not show.
  if (S->Also != nullptr) {
    S->AlsoPresent = S->Services->LocateProtocol(S->Also, nullptr, &Interface) == EFI_SUCCESS;
  }
}

class ProtocolDatabaseTest : public PlatformTest {
 protected:
  // Ties S to a new event and leaves the registration key in S.Key. The event is returned for
  // tests that close it; others may ignore it.
  EFI_EVENT Watch(Seen &S) {
    EFI_EVENT Event;
    S.Services = Bs;
    // The tests read S.Runs straight after an install, so the notification has to run before that
    // call returns. TPL_CALLBACK lies above the application level and permits this.
    EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnInstall, &S, &Event), EFI_SUCCESS);
    EXPECT_EQ(Bs->RegisterProtocolNotify(&kAlpha, Event, &S.Key), EFI_SUCCESS);
    return Event;
  }
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  // Only the addresses are used, as interface pointers that can be told apart; the values are not
  // read.
  int A1 = 1, A2 = 2, B1 = 3;
};

TEST_F(ProtocolDatabaseTest, HandleLivesExactlyAsLongAsItsProtocols) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &kAlpha, EFI_NATIVE_INTERFACE, &A1), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  // One handle holds a GUID once, even if the second interface differs.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &kAlpha, EFI_NATIVE_INTERFACE, &A2), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &kBeta, EFI_NATIVE_INTERFACE, &B1), EFI_SUCCESS);
  EXPECT_EQ(Machine.Protocols().ProtocolsOn(Handle).size(), 2u);

  // Removal needs handle, GUID and interface to match, so &A2 does not remove the entry made with
  // &A1.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &kAlpha, &A2), EFI_NOT_FOUND) << "wrong interface";
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &kAlpha, &A1), EFI_SUCCESS);
  // kBeta is still installed and keeps the handle alive.
  EXPECT_TRUE(Machine.Protocols().IsHandle(Handle));
  // Starts out non-null so that the null check below proves the failing call cleared it.
  VOID *Interface = &A1;
  EXPECT_EQ(Bs->HandleProtocol(Handle, &kAlpha, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, &kBeta, &B1), EFI_SUCCESS);
  EXPECT_FALSE(Machine.Protocols().IsHandle(Handle));
  // A dead handle gives EFI_INVALID_PARAMETER, whereas a live handle without the protocol gave
  // EFI_UNSUPPORTED above.
  EXPECT_EQ(Bs->HandleProtocol(Handle, &kBeta, &Interface), EFI_INVALID_PARAMETER);
  // Handle still has its old non-null value, which asks to add to an existing handle and not to
  // create one.
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &kAlpha, EFI_NATIVE_INTERFACE, &A1), EFI_INVALID_PARAMETER)
      << "a removed handle is not revived";
}

TEST_F(ProtocolDatabaseTest, RegistrationSeesEveryNewInstanceOnceIncludingReinstalls) {
  EFI_HANDLE Before = nullptr;
  // Installed ahead of Watch, so the key must pass over &A1.
  Bs->InstallProtocolInterface(&Before, &kAlpha, EFI_NATIVE_INTERFACE, &A1);
  Seen S;
  Watch(S);
  EXPECT_EQ(S.Runs, 0) << "registering signals nothing";

  EFI_HANDLE H1 = nullptr, H2 = nullptr;
  Bs->InstallProtocolInterface(&H1, &kAlpha, EFI_NATIVE_INTERFACE, &A2);
  EXPECT_EQ(S.Runs, 1);
  EXPECT_EQ(S.Found, std::vector<VOID *>{&A2}) << "the instance from before the registration is not handed out";
  Bs->InstallProtocolInterface(&H2, &kBeta, EFI_NATIVE_INTERFACE, &B1);
  EXPECT_EQ(S.Runs, 1) << "another protocol";
  // Swapping &A2 for &B1 on the same handle counts as a new instance: the event is signalled again
  // and the key yields &B1, taking Runs from 1 to 2.
  ASSERT_EQ(Bs->ReinstallProtocolInterface(H1, &kAlpha, &A2, &B1), EFI_SUCCESS);
  EXPECT_EQ(S.Runs, 2);
  EXPECT_EQ(S.Found, (std::vector<VOID *>{&A2, &B1}));
}

// OVMF's keys: the instances from before the registration come first.
TEST_F(ProtocolDatabaseTest, KeysThatSeeEarlierInstancesHandThemOutFirst) {
  Machine.Protocols().SetKeysSeeEarlierInstances(true);
  EFI_HANDLE Before = nullptr;
  Bs->InstallProtocolInterface(&Before, &kAlpha, EFI_NATIVE_INTERFACE, &A1);
  Seen S;
  Watch(S);
  EFI_HANDLE After = nullptr;
  Bs->InstallProtocolInterface(&After, &kAlpha, EFI_NATIVE_INTERFACE, &A2);
  EXPECT_EQ(S.Runs, 1);
  EXPECT_EQ(S.Found, (std::vector<VOID *>{&A1, &A2}));
}

TEST_F(ProtocolDatabaseTest, ClosingTheEventEndsTheRegistration) {
  Seen S;
  EFI_EVENT Event = Watch(S);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(kAlpha), 1u);
  Bs->CloseEvent(Event);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(kAlpha), 0u);
  EFI_HANDLE H = nullptr;
  Bs->InstallProtocolInterface(&H, &kAlpha, EFI_NATIVE_INTERFACE, &A1);
  EXPECT_EQ(S.Runs, 0);
  VOID *Interface;
  // An instance of kAlpha does exist at this point, so the failure comes from the stale key and
  // not from an empty database.
  EXPECT_EQ(Bs->LocateProtocol(&kAlpha, S.Key, &Interface), EFI_NOT_FOUND) << "the key died with the event";
}

TEST_F(ProtocolDatabaseTest, InstallMultipleIsAllOrNothingAndNotifiesWhenAllAreIn) {
  Seen S;
  // Must be set before the install below, because OnInstall reads it while that call is running.
  S.Also = &kBeta;
  Watch(S);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &kAlpha, &A1, &kBeta, &B1, nullptr), EFI_SUCCESS);
  EXPECT_EQ(S.Runs, 1);
  EXPECT_TRUE(S.AlsoPresent) << "the notify function ran after the second protocol was in place";

  size_t HandlesBefore = Machine.Protocols().Handles().size();
  EFI_HANDLE Fresh = nullptr;
  // The second kAlpha clashes with the first on the same new handle, so the first has to be taken
  // back as well.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Fresh, &kAlpha, &A2, &kAlpha, &A2, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_EQ(Machine.Protocols().Handles().size(), HandlesBefore) << "the half-made handle is gone";
  // The one left is &A1 from the successful call above.
  EXPECT_EQ(Machine.Protocols().InterfaceCount(kAlpha), 1u);

  // The kAlpha pair matches but kBeta was installed with &B1, so a mismatch in a later pair must
  // leave the earlier one installed too.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &kAlpha, &A1, &kBeta, &A2, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Machine.Protocols().ProtocolsOn(Handle).size(), 2u) << "nothing removed";
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &kAlpha, &A1, &kBeta, &B1, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Machine.Protocols().IsHandle(Handle));
}

TEST_F(ProtocolDatabaseTest, BufferResultsArePoolTheCallerFrees) {
  EFI_HANDLE H = nullptr;
  // kBeta goes in first so that the order check below cannot pass by following the order of the
  // constants.
  Bs->InstallMultipleProtocolInterfaces(&H, &kBeta, &B1, &kAlpha, &A1, nullptr);
  // Leak queries given this mark leave out allocations made before it.
  uint64_t Mark = Machine.Memory().LastSequence();

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Handles[0], H);
  EFI_GUID **Guids = nullptr;
  ASSERT_EQ(Bs->ProtocolsPerHandle(H, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_TRUE(SameGuid(*Guids[0], kBeta) && SameGuid(*Guids[1], kAlpha)) << "in installation order";
  // Exactly two allocations cover both calls: the handle buffer and the array of GUID pointers.
  // The GUIDs themselves are therefore not the caller's to free.
  auto Leaks = Machine.Memory().Leaks(EfiBootServicesData, AllocationKind::Pool, Mark);
  ASSERT_EQ(Leaks.size(), 2u);
  EXPECT_EQ(Leaks[0].Address, (uint64_t)Handles);
  EXPECT_EQ(Bs->FreePool(Handles), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Guids), EFI_SUCCESS);

  // Attempts are counted from the start, so the count so far plus one names the next pool request:
  // after 5 attempts, the 6th fails.
  Machine.Memory().FailAllocation(AllocationCounter::Pool, Machine.Memory().Attempts(AllocationCounter::Pool) + 1);
  EXPECT_EQ(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_OUT_OF_RESOURCES);
  // Count was 2 and Handles pointed to freed memory, so these checks show that a failing call
  // resets both outputs.
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Handles, nullptr);
  const EFI_GUID Nobody = {0xDEAD, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &Nobody, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_TRUE(Machine.Memory().Leaks(std::nullopt, std::nullopt, Mark).empty());
}

TEST_F(ProtocolDatabaseTest, LocateHandleReportsTheSizeItNeeds) {
  EFI_HANDLE H1 = nullptr, H2 = nullptr;
  Bs->InstallProtocolInterface(&H1, &kAlpha, EFI_NATIVE_INTERFACE, &A1);
  Bs->InstallProtocolInterface(&H2, &kAlpha, EFI_NATIVE_INTERFACE, &A2);
  EFI_HANDLE Buffer[2] = {};
  // Room for one handle while two match. The failing call writes the needed size back, and the
  // retry passes that same Size.
  UINTN Size = sizeof(EFI_HANDLE);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kAlpha, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &kAlpha, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], H1);
  EXPECT_EQ(Buffer[1], H2);
  VOID *First;
  EXPECT_EQ(Bs->LocateProtocol(&kAlpha, nullptr, &First), EFI_SUCCESS);
  EXPECT_EQ(First, &A1) << "the earliest installation";
}

TEST_F(ProtocolDatabaseTest, InjectedFaultHitsOnlyTheNamedGuidAndCall) {
  EFI_HANDLE H = nullptr;
  Bs->InstallMultipleProtocolInterfaces(&H, &kAlpha, &A1, &kBeta, &B1, nullptr);
  // Fails the second matching call for kAlpha, once. Below, kAlpha succeeds, kBeta is not counted,
  // kAlpha fails, and the next kAlpha succeeds again.
  Machine.Faults().Fail("LocateProtocol", EFI_DEVICE_ERROR, 2, false, &kAlpha);
  VOID *Interface;
  EXPECT_EQ(Bs->LocateProtocol(&kAlpha, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateProtocol(&kBeta, nullptr, &Interface), EFI_SUCCESS) << "other GUIDs do not count";
  EXPECT_EQ(Bs->LocateProtocol(&kAlpha, nullptr, &Interface), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bs->LocateProtocol(&kAlpha, nullptr, &Interface), EFI_SUCCESS);
  // The call total covers all GUIDs: three lookups of kAlpha, the failed one included, and one of
  // kBeta.
  EXPECT_EQ(Machine.Faults().Calls("LocateProtocol"), 4u);
  EXPECT_EQ(Machine.Faults().Injected(), 1u);
}

}  // namespace
}  // namespace emu
