// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware service layer on the emulated platform: configuration-table
// lookup, the installed-protocol test and protocol-installation notification,
// including what they leave behind when a service fails.
#include <vector>

#include "FirmwareServices/FirmwareServices.h"
#include "PlatformTest.h"

namespace emu {
namespace {

// The GUID the tests ask for. kOther is installed beside it to show that entries which do not
// match are passed over.
const EFI_GUID kWanted = {0x8BFFF2C1, 0x0BB8, 0x47FD, {0x9F, 0x6A, 0xAE, 0xC1, 0x01, 0xAC, 0xBE, 0x6E}};
const EFI_GUID kOther = {0xD1D417D5, 0x5264, 0x4369, {0xA3, 0x83, 0xF5, 0xF3, 0xC6, 0x19, 0x49, 0x28}};

class FirmwareServicesTest : public PlatformTest {
 protected:
  FirmwareServicesTest() {
    // Must come before any test body, because the notification callback below reaches the firmware
    // through gBootServices.
    ServiceTablesStartup(nullptr, Machine.SystemTable());
    RuntimeServicesStartup(nullptr, Machine.SystemTable());
  }
  EFI_HANDLE Install(const EFI_GUID &Guid, VOID *Interface) {
    // A null handle makes the firmware create a new one, so each call puts the protocol on a
    // handle of its own. One handle cannot carry the same GUID twice, and the notification test
    // installs kWanted two times.
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Machine.BootServices()->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface),
              EFI_SUCCESS);
    return Handle;
  }
  int Interface = 0;
};

TEST_F(FirmwareServicesTest, FindConfigTableReturnsTheFirstMatchOrNothing) {
  int First = 1, Second = 2, Unrelated = 3;
  // A table with a GUID twice cannot be made through InstallConfigurationTable; build it as firmware might.
  EFI_CONFIGURATION_TABLE Entries[] = {{kOther, &Unrelated}, {kWanted, &First}, {kWanted, &Second}};
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  St->ConfigurationTable = Entries;
  St->NumberOfTableEntries = 3;
  VOID *Table = nullptr;
  EXPECT_EQ(FindConfigTable(&kWanted, &Table), EFI_SUCCESS);
  EXPECT_EQ(Table, &First);
  const EFI_GUID Absent = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
  // Filled with a non-null pointer first, so the null seen afterwards must have been written by
  // the failed lookup.
  Table = &Unrelated;
  EXPECT_EQ(FindConfigTable(&Absent, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
  // Empty table: the count of 0 has to stop the search before the null entry pointer is read.
  St->NumberOfTableEntries = 0;
  St->ConfigurationTable = nullptr;
  Table = &Unrelated;
  EXPECT_EQ(FindConfigTable(&kWanted, &Table), EFI_NOT_FOUND);
  EXPECT_EQ(Table, nullptr);
}

// One row of the table below: what is installed, which service fails, and the answer expected.
struct InstalledCase {
  const char *What;
  bool InstallWanted;
  const char *FailService;  // null: no fault
  EFI_STATUS Expected;
  // Shows how far the check got: 0 means LocateProtocol already settled the answer, 1 means the
  // handles were listed as well.
  uint64_t HandleBufferCalls;
};

// Found by GoogleTest through the argument's namespace, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const InstalledCase &C, std::ostream *Out) { *Out << C.What; }

class IsProtocolInstalledTest : public FirmwareServicesTest, public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(IsProtocolInstalledTest, AnswersAndLeavesNoPool) {
  const InstalledCase &C = GetParam();
  // Present in every case, so "Absent" means that another protocol is installed, not that the
  // database is empty.
  Install(kOther, &Interface);
  if (C.InstallWanted) {
    Install(kWanted, &Interface);
  }
  if (C.FailService != nullptr) {
    Machine.Faults().Fail(C.FailService, EFI_DEVICE_ERROR, 1, true);
  }
  EXPECT_EQ(IsProtocolInstalled(&kWanted), C.Expected);
  EXPECT_EQ(Machine.Faults().Calls("LocateHandleBuffer"), C.HandleBufferCalls);
  // The handle list and the per-handle protocol lists come from pool and belong to the caller, so
  // each path has to free what it got, also when a later service fails.
  EXPECT_TRUE(Machine.Memory().Leaks().empty());
}

// The failures differ in their answer. An error from LocateProtocol or LocateHandleBuffer is
// returned as it is, but when ProtocolsPerHandle fails the handle counts as not carrying the
// protocol, which ends in EFI_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsProtocolInstalledTest,
    ::testing::Values(InstalledCase{"Absent", false, nullptr, EFI_NOT_FOUND, 0},
                      InstalledCase{"Present", true, nullptr, EFI_SUCCESS, 1},
                      InstalledCase{"LookupFails", true, "LocateProtocol", EFI_DEVICE_ERROR, 0},
                      InstalledCase{"HandleListFails", true, "LocateHandleBuffer", EFI_DEVICE_ERROR, 1},
                      InstalledCase{"EveryPerHandleListFails", true, "ProtocolsPerHandle", EFI_NOT_FOUND, 1}),
    [](const ::testing::TestParamInfo<InstalledCase> &Info) { return std::string(Info.param.What); });

// Passed as the event's context, so it must outlive the event. Registration is filled in by
// NotifyOnProtocol and read back by the callback.
struct Callback {
  int Runs = 0;
  std::vector<VOID *> Found;
  VOID *Registration = nullptr;
};

VOID EFIAPI OnProtocol(EFI_EVENT, VOID *Context) {
  Callback *C = (Callback *)Context;
  C->Runs++;
  VOID *Interface;
  // With a registration key, each call returns the next interface not yet seen and fails when none
  // is left, so the loop drains the new ones. With a null key the same first interface would come
  // back every time and the loop would not end, so the key must be stored before the first run.
  while (gBootServices->LocateProtocol(&kWanted, C->Registration, &Interface) == EFI_SUCCESS) {
    C->Found.push_back(Interface);
  }
}

TEST_F(FirmwareServicesTest, NotifyOnProtocolRunsOnceAtOnceThenOnEveryInstall) {
  int Early = 1, Late = 2;
  Install(kWanted, &Early);
  Callback C;
  // The first run happens inside this call, with Early already installed. The callback runs but
  // finds nothing, because Early is older than the key.
  EFI_EVENT Event = NotifyOnProtocol(&kWanted, TPL_CALLBACK, OnProtocol, &C, &C.Registration);
  ASSERT_NE(Event, nullptr);
  EXPECT_EQ(C.Runs, 1) << "once right away";
  EXPECT_TRUE(C.Found.empty()) << "the key sees only later installations";
  Install(kWanted, &Late);
  EXPECT_EQ(C.Runs, 2);
  EXPECT_EQ(C.Found, std::vector<VOID *>{&Late});
  // Another protocol's installation must not signal the event, so the count stays at 2.
  Install(kOther, &Late);
  EXPECT_EQ(C.Runs, 2);
  // The context lives on this test's stack, so the event is closed before it goes away.
  EXPECT_EQ(gBootServices->CloseEvent(Event), EFI_SUCCESS);
}

TEST_F(FirmwareServicesTest, NotifyOnProtocolWithoutAnEventRegistersNothing) {
  // With no event there is nothing to signal, so the helper must return null, skip the immediate
  // run and never reach RegisterProtocolNotify.
  Machine.Faults().Fail("CreateEvent", EFI_OUT_OF_RESOURCES);
  Callback C;
  EXPECT_EQ(NotifyOnProtocol(&kWanted, TPL_CALLBACK, OnProtocol, &C, &C.Registration), nullptr);
  EXPECT_EQ(C.Runs, 0);
  EXPECT_EQ(Machine.Protocols().NotifyRegistrations(kWanted), 0u);
  EXPECT_EQ(Machine.Faults().Calls("RegisterProtocolNotify"), 0u);
  Install(kWanted, &Interface);
  EXPECT_EQ(C.Runs, 0);
}

}  // namespace
}  // namespace emu
