// SPDX-License-Identifier: BSD-2-Clause-Patent
// Ends boot services with whatever drivers are resident, as an OS loader
// does, so that their exit-boot-services notifications run on the real
// firmware; the outcome leaves through the debug-exit port (the console is
// gone by then): 0x10 ended, 0x7E the firmware refused to end them.
#include "App.h"
#include "HardwareAccess.h"
#include "Report.h"

namespace {

constexpr UINTN kDebugExitPort = 0xF4;
constexpr UINT8 kEnded = 0x10;
constexpr UINT8 kRefused = 0x7E;
alignas(8) UINT8 mMap[64 * 1024];

}  // namespace

VOID CmdExitBoot(const CHAR16 *Argument) {
  Info(u"exit-boot-services", u"ending boot services; the outcome follows on the debug-exit port");
  ReportDone(u"exit-boot");
  EFI_STATUS Status = EFI_NOT_READY;
  // A notification may allocate and change the map key; try again with a fresh map.
  for (UINTN Try = 0; Try < 8 && EFI_ERROR(Status); Try++) {
    UINTN MapSize = sizeof(mMap);
    UINTN MapKey = 0;
    UINTN DescriptorSize = 0;
    UINT32 Version = 0;
    Status = gBS->GetMemoryMap(&MapSize, (EFI_MEMORY_DESCRIPTOR *)mMap, &MapKey, &DescriptorSize, &Version);
    if (!EFI_ERROR(Status)) {
      Status = gBS->ExitBootServices(gAppImage, MapKey);
    }
  }
  WriteIoPort8(kDebugExitPort, EFI_ERROR(Status) ? kRefused : kEnded);
  for (;;) {
    PauseCpu();
  }
}
