// SPDX-License-Identifier: BSD-2-Clause-Patent
// Decoding and printing boot-script tables: header, memory writes of each
// width, terminator, and tables that end early or run past their size.
#include <gtest/gtest.h>

#include <vector>

#include "BootScript/BootScriptReader.h"

namespace emu {
namespace {

std::vector<uint8_t> SampleTable() {
  return {0xAA, 0x00, 13, 0, 0, 42, 0, 0, 0, 0, 0, 0,    0,  // header, total 42
          0x02, 0x00, 23, 2, 0, 0,  0, 1, 0, 0, 0, 0x90, 0x38, 0x00, 0x4E, 0, 0, 0, 0, 0x04, 0x04,
          0x42, 0x00,                                                                               // one 32-bit write
          0x02, 0x00, 21, 0, 0, 0,  0, 2, 0, 0, 0, 0x00, 0x10, 0,    0,    0, 0, 0, 0, 0xAB, 0xCD,  // two byte writes
          0xFF, 0x00, 3};
}

TEST(BootScriptReader, DecodesEveryEntryKind) {
  std::vector<uint8_t> T = SampleTable();
  ASSERT_EQ(T.size(), 60u);
  BootScriptTable D = DecodeBootScript(T.data(), T.size());
  EXPECT_TRUE(D.Terminated);
  EXPECT_TRUE(D.Problem.empty());
  ASSERT_EQ(D.Entries.size(), 4u);
  EXPECT_EQ(D.Entries[0].TableLength, 42u);
  EXPECT_EQ(D.Entries[1].Offset, 13u);
  EXPECT_EQ(D.Entries[1].Address, 0x4E003890u);
  EXPECT_EQ(D.Entries[2].Count, 2u);
  EXPECT_EQ(D.Entries[3].Offset, 57u);
}

TEST(BootScriptReader, OneLinePerEntry) {
  std::vector<uint8_t> T = SampleTable();
  EXPECT_EQ(FormatBootScript(DecodeBootScript(T.data(), T.size())),
            "offset 0 opcode 0x00AA length 13 total 42\n"
            "offset 13 opcode 0x0002 length 23 width 2 count 1 address 0x4E003890 data 0x00420404\n"
            "offset 36 opcode 0x0002 length 21 width 0 count 2 address 0x00001000 data 0xAB 0xCD\n"
            "offset 57 opcode 0x00FF length 3\n");
}

TEST(BootScriptReader, StopsAtEntriesThatDoNotFit) {
  std::vector<uint8_t> T = SampleTable();
  BootScriptTable Open = DecodeBootScript(T.data(), 57);  // before the lock: no terminator yet
  EXPECT_FALSE(Open.Terminated);
  EXPECT_EQ(Open.Entries.size(), 3u);
  EXPECT_FALSE(Open.Problem.empty());
  BootScriptTable Cut = DecodeBootScript(T.data(), 40);
  EXPECT_EQ(Cut.Entries.size(), 2u);
  EXPECT_NE(Cut.Problem.find("runs past"), std::string::npos);
  T[15] = 0;  // a zero length would loop for ever
  BootScriptTable Zero = DecodeBootScript(T.data(), T.size());
  EXPECT_EQ(Zero.Entries.size(), 1u);
  EXPECT_FALSE(Zero.Problem.empty());
}

}  // namespace
}  // namespace emu
