// SPDX-License-Identifier: BSD-2-Clause-Patent
// One RunUpdateScreen call driven by a key script, as a caller of the
// protocol sees it: sentinel outputs, the caller's attribute, and a key source
// that, once the script is used up, answers with keys that lead out of any
// state ('n', ESC, ENTER), so that a run disturbed by a fault still ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Core/Platform.h"
#include "Protocol/SimpleTextIn.h"

namespace robustness {

constexpr UINT8 kCallerAttribute = 0x0F;

struct ScreenCall {
  EFI_STATUS Status = EFI_SUCCESS;
  bool Located = false;  // the protocol was there to call
  VOID *Image = nullptr;
  UINTN Size = 0;
  CHAR16 *Option = nullptr;
  bool OutputsWritten = false;  // any out-parameter changed from its sentinel
  uint64_t KeysRead = 0;
};

// AtKey runs just before each key is handed to the screen; it may change a
// scripted key (InScript is false for the keys of the way out).
using KeyHook = std::function<void(EFI_INPUT_KEY &Key, bool InScript)>;
ScreenCall RunScreen(emu::Platform &Machine, const std::vector<EFI_INPUT_KEY> &Script, const KeyHook &AtKey = {});

std::string SamplePath(const std::string &Name);

}  // namespace robustness
