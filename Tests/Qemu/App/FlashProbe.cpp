// SPDX-License-Identifier: BSD-2-Clause-Patent
// What lies at the flash addresses the driver reads: the BVDT's fixed
// address, the start of the flash window, and the start of unit 1.
#include "App.h"
#include "BuildSettings.h"
#include "Report.h"

namespace {

struct PROBE {
  const CHAR16 *Name;
  UINT64 Address;
};

const PROBE kProbes[] = {
    {u"bvdt", BvdtBaseAddress},
    {u"flash-base", FlashBaseAddress},
    {u"below-variables", 0xFFC00000ULL},
};

}  // namespace

VOID CmdFlashProbe(const CHAR16 *Argument) {
  for (const PROBE &Probe : kProbes) {
    const volatile UINT8 *Bytes = (const volatile UINT8 *)Probe.Address;
    CHAR16 Text[64];
    UINTN Length = 0;
    for (UINTN I = 0; I < 16; I++) {
      Length += FormatTextF(Text + Length, 64 - Length, u"%s%x", I == 0 ? u"" : u" ", (UINT64)Bytes[I]);
    }
    Info(Probe.Name, u"at %x: %s", Probe.Address, Text);
  }
}
