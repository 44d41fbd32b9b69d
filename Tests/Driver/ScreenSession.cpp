// SPDX-License-Identifier: BSD-2-Clause-Patent
// A caller of RunUpdateScreen with a bounded key source.
#include "ScreenSession.h"

#include <cstdio>
#include <cstdlib>

#include "Protocol/FlashUpdateScreen.h"

namespace robustness {

namespace {

// Enough for any script here plus the way out of every state.
constexpr uint64_t kKeyBudget = 2000;

// Marker values that are compared and not dereferenced. An output that differs from its marker
// after the call was written by the screen.
VOID *const kImageSentinel = reinterpret_cast<VOID *>(0x5E57);
CHAR16 *const kOptionSentinel = reinterpret_cast<CHAR16 *>(0x5E58);
constexpr UINTN kSizeSentinel = 0x5E59;

}  // namespace

std::string SamplePath(const std::string &Name) { return std::string(FUS_SAMPLES_DIR) + "/" + Name; }

ScreenCall RunScreen(emu::Platform &Machine, const std::vector<EFI_INPUT_KEY> &Script, const KeyHook &AtKey) {
  ScreenCall Call;
  FLASH_UPDATE_SCREEN_PROTOCOL *Screen = nullptr;
  if (Machine.Protocols().LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, (VOID **)&Screen) != EFI_SUCCESS) {
    // Status still has its default EFI_SUCCESS here, so a caller must look at Located first.
    return Call;
  }
  Call.Located = true;
  size_t Next = 0;
  uint64_t Served = 0;
  Machine.Keys().SetKeySource([&](EFI_INPUT_KEY &Key) {
    static const EFI_INPUT_KEY WayOut[] = {{SCAN_NULL, u'n'}, {SCAN_ESC, 0}, {SCAN_NULL, CHAR_CARRIAGE_RETURN}};
    // Counts before comparing: 2000 keys are served and the request after that aborts.
    if (++Served > kKeyBudget) {
      std::fprintf(stderr, "the update screen did not end within %llu keys\n", (unsigned long long)kKeyBudget);
      std::abort();
    }
    bool InScript = Next < Script.size();
    // The key is a copy, so a change made by AtKey does not reach Script. Past the end, the
    // way-out keys repeat in threes: n, ESC, ENTER, n and so on.
    Key = InScript ? Script[Next] : WayOut[(Next - Script.size()) % 3];
    Next++;
    if (AtKey) {
      AtKey(Key, InScript);
    }
    return true;
  });
  Machine.Console().SetAttribute(kCallerAttribute);
  VOID *Image = kImageSentinel;
  UINTN Size = kSizeSentinel;
  CHAR16 *Option = kOptionSentinel;
  Call.Status = Screen->RunUpdateScreen(&Image, &Size, &Option);
  // The key source refers to locals of this function, so it must be gone before they are.
  Machine.Keys().SetKeySource({});
  Call.OutputsWritten = Image != kImageSentinel || Size != kSizeSentinel || Option != kOptionSentinel;
  if (Call.OutputsWritten) {
    Call.Image = Image;
    Call.Size = Size;
    Call.Option = Option;
  }
  Call.KeysRead = Served;
  return Call;
}

}  // namespace robustness
