// SPDX-License-Identifier: BSD-2-Clause-Patent
// Variables through the runtime-services table: sizes, deletion, attribute
// rules, enumeration and the record of SetVariable calls.
#include <algorithm>
#include <string>
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Writes, reads, deletes and enumerates variables through the runtime-services table, then looks
// into the store behind it to confirm what was kept. A variable is identified by name and GUID
// together, which is why two vendor GUIDs are used. Size arguments work both ways: the caller
// passes the room it has and gets back the size needed or used, so tests set Size again wherever
// an earlier result would mislead.
const EFI_GUID kVendor = {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};
const EFI_GUID kOther = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// The two bits are 2 and 4, so the value is 6; the variables are not marked non-volatile.
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class VariableStoreTest : public PlatformTest {
 protected:
  EFI_RUNTIME_SERVICES *Rt = Machine.RuntimeServices();
};

TEST_F(VariableStoreTest, GetReportsTheSizeItNeedsThenTheData) {
  const char Data[] = "update.efi";
  ASSERT_EQ(Rt->SetVariable(u"BiosUpdateFileName", &kVendor, kBsRt, sizeof(Data), Data), EFI_SUCCESS);
  char Buffer[32] = {};
  UINT32 Attributes = 0;
  // Data takes 11 bytes with its terminator, so 4 is too small. The failing call sets Size to 11,
  // which the second call then uses unchanged.
  UINTN Size = 4;
  EXPECT_EQ(Rt->GetVariable(u"BiosUpdateFileName", &kVendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(Data));
  EXPECT_EQ(Buffer[0], 0) << "nothing written";
  EXPECT_EQ(Rt->GetVariable(u"BiosUpdateFileName", &kVendor, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, Data);
  EXPECT_EQ(Attributes, kBsRt);
  // Offers the full buffer, so that the two failures below come from the lookup and not from the
  // size.
  Size = sizeof(Buffer);
  EXPECT_EQ(Rt->GetVariable(u"BiosUpdateFileName", &kOther, nullptr, &Size, Buffer), EFI_NOT_FOUND) << "other GUID";
  EXPECT_EQ(Rt->GetVariable(u"BiosUpdateFilePath", &kVendor, nullptr, &Size, Buffer), EFI_NOT_FOUND);
}

TEST_F(VariableStoreTest, ZeroSizeOrZeroAttributesDelete) {
  const UINT8 One = 1;
  const struct {
    UINT32 Attributes;
    UINTN Size;
  } Deletes[] = {{kBsRt, 0}, {0, 1}};
  for (const auto &D : Deletes) {
    ASSERT_EQ(Rt->SetVariable(u"V", &kVendor, kBsRt, 1, &One), EFI_SUCCESS);
    EXPECT_EQ(Rt->SetVariable(u"V", &kVendor, D.Attributes, D.Size, &One), EFI_SUCCESS);
    EXPECT_FALSE(Machine.Variables().Find(u"V", kVendor).has_value());
    EXPECT_EQ(Rt->SetVariable(u"V", &kVendor, D.Attributes, D.Size, &One), EFI_NOT_FOUND) << "already gone";
  }
  const auto &Calls = Machine.Variables().SetCalls();
  // Two rounds of three calls: create, delete, and a delete that finds nothing. Index 2 is that
  // last one in the first round, so refused calls are recorded too.
  ASSERT_EQ(Calls.size(), 6u);
  EXPECT_EQ(Calls[2].Status, EFI_NOT_FOUND);
  EXPECT_EQ(Calls[1].Name, u"V");
  EXPECT_EQ(Calls[1].Attributes, kBsRt);
}

TEST_F(VariableStoreTest, RefusesInvalidWritesAndKeepsTheOldValue) {
  const UINT8 Old = 7, New = 9;
  ASSERT_EQ(Rt->SetVariable(u"V", &kVendor, kBsRt, 1, &Old), EFI_SUCCESS);
  // V exists with kBsRt and the value 7. Each row breaks one rule while passing a size of 1, so a
  // null Data is an error here and not a deletion.
  const struct {
    const char *What;
    const CHAR16 *Name;
    UINT32 Attributes;
    const VOID *Data;
  } Cases[] = {
      {"other attributes", u"V", EFI_VARIABLE_BOOTSERVICE_ACCESS, &New},
      {"runtime without boot-service access", u"V", EFI_VARIABLE_RUNTIME_ACCESS, &New},
      {"unknown attribute bit", u"V", kBsRt | 0x1000, &New},
      {"no data", u"V", kBsRt, nullptr},
      {"empty name", u"", kBsRt, &New},
      {"no name", nullptr, kBsRt, &New},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(Rt->SetVariable(C.Name, &kVendor, C.Attributes, 1, C.Data), EFI_INVALID_PARAMETER) << C.What;
  }
  EXPECT_EQ(Machine.Variables().Find(u"V", kVendor)->Data, std::vector<uint8_t>{7});
  // One byte over the limit, under a new name, so that only the size can cause the refusal.
  std::vector<UINT8> Huge(VariableStore::kMaxDataSize + 1);
  EXPECT_EQ(Rt->SetVariable(u"W", &kVendor, kBsRt, Huge.size(), Huge.data()), EFI_OUT_OF_RESOURCES);
}

TEST_F(VariableStoreTest, NextVariableNameWalksEveryVariableOnce) {
  const UINT8 X = 0;
  Rt->SetVariable(u"Alpha", &kVendor, kBsRt, 1, &X);
  // Same name under another GUID: a separate variable, so Alpha must turn up twice in the walk.
  Rt->SetVariable(u"Alpha", &kOther, kBsRt, 1, &X);
  Rt->SetVariable(u"LongerName", &kVendor, kBsRt, 1, &X);
  CHAR16 Name[64] = {0};
  EFI_GUID Guid = {};
  UINTN Size = sizeof(CHAR16);  // room for the empty start name only
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, &Guid), EFI_BUFFER_TOO_SMALL);
  // Alpha needs 6 characters of 2 bytes, 12 in all, terminator included.
  EXPECT_EQ(Size, sizeof(u"Alpha"));
  std::vector<std::u16string> Seen;
  for (;;) {
    // Name and Guid carry the position from one call to the next and must not be reset. Size is
    // overwritten by each result and would otherwise shrink the room to the last name's length.
    Size = sizeof(Name);
    EFI_STATUS Status = Rt->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Size, (std::u16string(Name).size() + 1) * sizeof(CHAR16));
    Seen.push_back(Name);
  }
  EXPECT_EQ(Seen, (std::vector<std::u16string>{u"Alpha", u"Alpha", u"LongerName"}));
  // A start name that is not in the store gives an error, not the end-of-list status that stops
  // the loop above.
  CHAR16 Unknown[] = u"Nope";
  Size = sizeof(Unknown);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace emu
