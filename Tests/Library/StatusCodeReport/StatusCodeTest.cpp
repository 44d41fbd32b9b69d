// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status-code reports: the class filter on the type's low byte, the five
// values passed unchanged, and the lookup retried while the protocol is absent.
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "Core/Guid.h"
#include "FirmwareServices/FirmwareServices.h"
#include "PlatformTestMachine.h"
#include "StatusCodeReport/StatusCodeReport.h"

namespace {

using platformtest::PlatformTestMachine;

// Checks the class filter as a plain function, then sends reports and reads back what the emulated
// protocol received. A report passes the filter first, then needs boot services to look up the
// protocol, and a protocol once found is kept for later reports. The count of LocateProtocol calls
// shows which of these stages a report reached.
TEST(StatusCodeTypeEnabled, LowByteAgainstTheMask) {
  // The low byte is a class number, not a bit mask: classes 1, 2 and 3 need mask bits 1, 2 and 4.
  // So the debug code, 3, is off under mask 3 and on under mask 4, and 0xFF is off although it
  // shares bits with mask 7.
  struct Case {
    UINT32 Type;
    UINT8 Mask;
    bool Enabled;
  } Cases[] = {
      {EFI_PROGRESS_CODE, 7, true},
      {EFI_ERROR_CODE, 7, true},
      {EFI_DEBUG_CODE, 7, true},
      {0x80000002, 7, true},
      {0x40000001, 7, true},
      {0x00000103, 7, true},
      {0, 7, false},
      {4, 7, false},
      {0xFF, 7, false},
      {EFI_PROGRESS_CODE, 0, false},
      {EFI_ERROR_CODE, 0, false},
      {EFI_DEBUG_CODE, 0, false},
      {EFI_PROGRESS_CODE, 1, true},
      {EFI_ERROR_CODE, 1, false},
      {EFI_ERROR_CODE, 2, true},
      {EFI_DEBUG_CODE, 3, false},
      {EFI_DEBUG_CODE, 4, true},
  };
  for (const Case &C : Cases) {
    // Comparing with FALSE accepts any nonzero BOOLEAN, and the plus sign prints the mask as a
    // number instead of a character.
    EXPECT_EQ(StatusCodeTypeEnabled(C.Type, C.Mask) != FALSE, C.Enabled) << std::hex << C.Type << " mask " << +C.Mask;
  }
}

TEST(ReportStatusCode, ValueReportCarriesTheDriverIdentity) {
  PlatformTestMachine T;
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004), EFI_SUCCESS);
  const auto &Reports = T.Peers->StatusCodes.Reports();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Type, EFI_PROGRESS_CODE);
  EXPECT_EQ(Reports[0].Value, 0xD004u);
  // The short form fills in instance 0, the driver's caller id and no extra data.
  EXPECT_EQ(Reports[0].Instance, 0u);
  EXPECT_TRUE(Reports[0].HasCallerId);
  EXPECT_TRUE(emu::SameGuid(Reports[0].CallerId, gDriverCallerIdGuid));
  EXPECT_EQ(Reports[0].Data, nullptr);
}

TEST(ReportStatusCode, SeverityBitsPassTheFilterAndReachTheProtocolUnchanged) {
  PlatformTestMachine T;
  EFI_STATUS_CODE_DATA Data = {sizeof(Data), 0, {}};
  static const EFI_GUID Caller = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(ReportStatusCodeFull(0x80000002, 0x12345678, 7, &Caller, &Data), EFI_SUCCESS);
  const auto &Reports = T.Peers->StatusCodes.Reports();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].Type, 0x80000002u);
  EXPECT_EQ(Reports[0].Value, 0x12345678u);
  EXPECT_EQ(Reports[0].Instance, 7u);
  EXPECT_TRUE(emu::SameGuid(Reports[0].CallerId, Caller));
  // The data goes through by address, so the protocol sees the caller's own structure.
  EXPECT_EQ(Reports[0].Data, &Data);
}

TEST(ReportStatusCode, DisabledClassNeitherReportsNorLooksUp) {
  PlatformTestMachine T;
  // The low bytes are 0, 4 and 0: none is a class, and the severity bit of the third does not
  // help.
  for (UINT32 Type : {0u, 4u, 0x80000000u}) {
    EXPECT_EQ(ReportStatusCodeValue(Type, 1), EFI_UNSUPPORTED);
  }
  // The filter has to come before the lookup.
  EXPECT_EQ(T.Machine.Faults().Calls("LocateProtocol"), 0u);
  EXPECT_TRUE(T.Peers->StatusCodes.Reports().empty());
}

TEST(ReportStatusCode, MissingProtocolIsLookedUpAgainAtTheNextReport) {
  emu::PeerOptions O;
  O.StatusCode = false;
  PlatformTestMachine T(O);
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004), EFI_UNSUPPORTED);
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004), EFI_UNSUPPORTED);
  EXPECT_EQ(T.Machine.Faults().Calls("LocateProtocol"), 2u) << "nothing kept from a failed lookup";
  T.Peers->StatusCodes.Install(T.Machine);
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004), EFI_SUCCESS);
  EXPECT_EQ(T.Peers->StatusCodes.Reports().size(), 1u);
  // Found once, kept.
  ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004);
  // Two failed lookups and one that succeeded; the fourth report used the pointer kept from the
  // third.
  EXPECT_EQ(T.Machine.Faults().Calls("LocateProtocol"), 3u);
}

TEST(ReportStatusCode, NoBootServicesMeansNoLookup) {
  PlatformTestMachine T;
  // The protocol is still installed, but the lookup would go through this pointer, so the report
  // has to stop before it.
  gBootServices = nullptr;
  EXPECT_EQ(ReportStatusCodeValue(EFI_PROGRESS_CODE, 0xD004), EFI_UNSUPPORTED);
  EXPECT_TRUE(T.Peers->StatusCodes.Reports().empty());
}

}  // namespace
