// SPDX-License-Identifier: BSD-2-Clause-Patent
// Scripted ConIn: keys in script order, WaitForKey follows the queue, a key
// source can stand in, and polling an empty script ends the run loudly.
#include <vector>

#include "PlatformTest.h"

namespace emu {
namespace {

// Feeds keys to the platform and reads them back through ConIn, as a program waiting for input
// would. Keys come from a queued script or, once a source is set, from a callback asked when the
// script is empty. Empty reads are counted against a poll limit, so that a loop waiting for a key
// that never comes ends.
class KeyInputTest : public PlatformTest {
 protected:
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = Machine.SystemTable()->ConIn;
};

TEST_F(KeyInputTest, KeysComeInScriptOrderThenNotReady) {
  Machine.Keys().PushText(u"y\r");
  Machine.Keys().PushScan(SCAN_ESC);
  std::vector<std::pair<UINT16, CHAR16>> Got;
  EFI_INPUT_KEY Key;
  while (In->ReadKeyStroke(In, &Key) == EFI_SUCCESS) {
    Got.push_back({Key.ScanCode, Key.UnicodeChar});
  }
  // A character arrives with SCAN_NULL, and a scan key with character 0.
  EXPECT_EQ(Got, (std::vector<std::pair<UINT16, CHAR16>>{{SCAN_NULL, u'y'}, {SCAN_NULL, u'\r'}, {SCAN_ESC, 0}}));
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  // Only delivered keys count, not the two reads that found the script empty.
  EXPECT_EQ(Machine.Keys().KeysRead(), 3u);
}

TEST_F(KeyInputTest, WaitForKeyIsSignalledWhileAKeyIsQueued) {
  EFI_BOOT_SERVICES *Bs = Machine.BootServices();
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_NOT_READY);
  Machine.Keys().PushChar(u'a');
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_SUCCESS);
}

TEST_F(KeyInputTest, KeySourceStandsInForAnEmptyScript) {
  int Calls = 0;
  Machine.Keys().SetKeySource([&](EFI_INPUT_KEY &Key) {
    // Declines twice and delivers on the third call.
    if (++Calls < 3) {
      return false;
    }
    Key = {SCAN_NULL, u'n'};
    return true;
  });
  // Two declined reads would exceed this limit if they counted as empty polls.
  Machine.Keys().SetPollLimit(1);
  EFI_INPUT_KEY Key;
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY) << "a live source is never 'exhausted'";
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'n');
}

TEST_F(KeyInputTest, ExhaustedHandlerRunsAfterTheBoundedNumberOfEmptyReads) {
  int Exhausted = 0;
  Machine.Keys().SetExhaustedHandler([&] { Exhausted++; });
  Machine.Keys().SetPollLimit(5);
  EFI_INPUT_KEY Key;
  for (int I = 0; I < 5; I++) {
    In->ReadKeyStroke(In, &Key);
  }
  EXPECT_EQ(Exhausted, 0);
  // Five empty reads are within the limit; the sixth is the first beyond it.
  In->ReadKeyStroke(In, &Key);
  EXPECT_EQ(Exhausted, 1);
}

// The platform is built inside the death statement, so it exists only in the child process. No
// handler is set, so the default one has to end the loop.
TEST(KeyInputDeathTest, PollingAnEmptyScriptForEverFailsWithAMessage) {
  EXPECT_DEATH(
      {
        Platform Machine;
        EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = Machine.SystemTable()->ConIn;
        EFI_INPUT_KEY Key;
        while (In->ReadKeyStroke(In, &Key) != EFI_SUCCESS) {
        }
      },
      "no more scripted keys");
}

}  // namespace
}  // namespace emu
