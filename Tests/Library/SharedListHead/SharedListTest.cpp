// SPDX-License-Identifier: BSD-2-Clause-Patent
// The shared list head: created empty when absent, an existing one left alone,
// nothing inside SMM, and no pool kept when the installation is refused.
#include <gtest/gtest.h>

#include "PlatformTestMachine.h"
#include "SharedListHead/SharedListHead.h"

namespace {

using platformtest::PlatformTestMachine;

// Every case builds a fresh emulated machine, sets its condition (an existing head, SMM, an
// injected failure), runs SharedListStartup once and judges it by what is left in the protocol
// database and the pool. The head is read back from the installed interface, so the tests need
// nothing from inside the library. The condition has to be in place before the start-up call,
// since the decision whether to install is made there.
TEST(SharedList, AbsentHeadIsInstalledEmpty) {
  PlatformTestMachine T;
  EXPECT_EQ(SharedListStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  auto Instances = T.Machine.Protocols().Instances(gSharedListGuid);
  ASSERT_EQ(Instances.size(), 1u);
  LIST_ENTRY *Head = (LIST_ENTRY *)Instances[0].Interface;
  // The head gets a handle of its own instead of sitting on the image handle passed in.
  EXPECT_NE(Instances[0].Handle, T.ImageHandle);
  // An empty list links to itself both ways.
  EXPECT_EQ(Head->ForwardLink, Head);
  EXPECT_EQ(Head->BackLink, Head);
  auto Pool = T.Machine.Memory().Find(Head);
  ASSERT_TRUE(Pool.has_value());
  EXPECT_EQ(Pool->Size, sizeof(LIST_ENTRY));
}

TEST(SharedList, ExistingHeadIsTakenAndNothingInstalled) {
  PlatformTestMachine T;
  // Static storage keeps this head out of the machine's pool, so the leak check sees only what the
  // start-up allocates.
  static LIST_ENTRY Existing = {&Existing, &Existing};
  EFI_HANDLE Handle = nullptr;
  T.Machine.BootServices()->InstallProtocolInterface(&Handle, &gSharedListGuid, EFI_NATIVE_INTERFACE, &Existing);
  EXPECT_EQ(SharedListStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(T.Machine.Protocols().InterfaceCount(gSharedListGuid), 1u);
  EXPECT_EQ(Existing.ForwardLink, &Existing) << "left as it was";
  EXPECT_TRUE(T.Machine.Memory().Leaks().empty());
}

TEST(SharedList, InsideSmmNothingHappens) {
  PlatformTestMachine T;
  T.Peers->Smm.SetInSmm(true);
  EXPECT_EQ(SharedListStartup(T.ImageHandle, T.Machine.SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(T.Machine.Protocols().InterfaceCount(gSharedListGuid), 0u);
  // The call count would also show a buffer that was allocated and freed again.
  EXPECT_EQ(T.Machine.Faults().Calls("AllocatePool"), 0u);
}

TEST(SharedList, FailuresReturnTheirStatusAndKeepNoPool) {
  struct Case {
    const char *Service;
    EFI_STATUS Injected;
    EFI_STATUS Expected;
  } Cases[] = {
      {"AllocatePool", EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES},
      {"InstallProtocolInterface", EFI_ACCESS_DENIED, EFI_ACCESS_DENIED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Service);
    PlatformTestMachine T;
    T.Machine.Faults().Fail(C.Service, C.Injected);
    EXPECT_EQ(SharedListStartup(T.ImageHandle, T.Machine.SystemTable()), C.Expected);
    // With the installation refused, the head allocated before it has to be freed again.
    EXPECT_TRUE(T.Machine.Memory().Leaks().empty());
    EXPECT_EQ(T.Machine.Protocols().InterfaceCount(gSharedListGuid), 0u);
  }
}

}  // namespace
