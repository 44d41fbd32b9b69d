// SPDX-License-Identifier: BSD-2-Clause-Patent
// Many load/start/unload cycles of the driver in one boot: every copy must
// start, publish its protocol, and leave nothing that runs or points into its
// image once unloaded; free memory may shrink per cycle only by what a load
// publishes for good. Optionally the boot is then ended with
// ExitBootServices, so that exit-boot-services notifications of unloaded
// copies would run into the trap, and the outcome leaves through the
// debug-exit port.
#include "App.h"
#include "DriverState.h"
#include "HardwareAccess.h"
#include "PeerProtocols.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Report.h"
#include "StaleCodeTrap.h"
#include "VolumeFiles.h"

namespace {

constexpr UINTN kMaxCycles = 200;
UINT64 mFreeAfter[kMaxCycles + 1];
UINT64 mBases[kMaxCycles];
UINT64 mImageSize;
alignas(8) UINT8 mExitMap[64 * 1024];

// QEMU's isa-debug-exit device: the process ends with status (Value << 1) | 1.
constexpr UINTN kDebugExitPort = 0xF4;

UINTN ParseCount(const CHAR16 *Text, UINTN Default) {
  UINTN Value = 0;
  BOOLEAN Any = FALSE;
  for (; Text != nullptr && *Text >= u'0' && *Text <= u'9'; Text++) {
    Value = Value * 10 + (UINTN)(*Text - u'0');
    Any = TRUE;
  }
  if (!Any || Value == 0) {
    return Default;
  }
  return Value > kMaxCycles ? kMaxCycles : Value;
}

BOOLEAN HasWord(const CHAR16 *Text, const CHAR16 *Word) {
  for (; Text != nullptr && *Text != 0; Text++) {
    const CHAR16 *A = Text;
    const CHAR16 *B = Word;
    while (*B != 0 && *A == *B) {
      A++;
      B++;
    }
    if (*B == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Sorts a small copy to take its median.
UINT64 Median(const UINT64 *Values, UINTN Count) {
  static UINT64 Sorted[kMaxCycles];
  for (UINTN I = 0; I < Count; I++) {
    UINT64 V = Values[I];
    UINTN J = I;
    for (; J > 0 && Sorted[J - 1] > V; J--) {
      Sorted[J] = Sorted[J - 1];
    }
    Sorted[J] = V;
  }
  return Count == 0 ? 0 : Sorted[Count / 2];
}

VOID ExitBootServicesAndReport(VOID) {
  Info(u"exit-boot-services", u"ending boot services; the outcome follows on the debug-exit port");
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Try = 0; Try < 8; Try++) {
    UINTN MapSize = sizeof(mExitMap);
    UINTN MapKey = 0;
    UINTN DescriptorSize = 0;
    UINT32 Version = 0;
    Status = gBS->GetMemoryMap(&MapSize, (EFI_MEMORY_DESCRIPTOR *)mExitMap, &MapKey, &DescriptorSize, &Version);
    if (EFI_ERROR(Status)) {
      continue;
    }
    Status = gBS->ExitBootServices(gAppImage, MapKey);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    WriteIoPort8(kDebugExitPort, 0x7E);  // could not end boot services
    return;
  }
  // 0x10: no stale call; 0x11-0x1F: that many (capped) ran into the trap.
  UINTN Calls = StaleCodeCalls();
  WriteIoPort8(kDebugExitPort, (UINT8)(0x10 + (Calls > 15 ? 15 : Calls)));
  for (;;) {
    PauseCpu();
  }
}

}  // namespace

VOID CmdLoadCycles(const CHAR16 *Argument) {
  UINTN Cycles = ParseCount(Argument, 100);
  VOID *File = nullptr;
  UINTN FileSize = 0;
  EFI_STATUS Status = ReadVolumeFile(DRIVER_FILE_PATH, &File, &FileSize);
  if (!Check(!EFI_ERROR(Status), u"driver-file-read", u"%r", Status)) {
    return;
  }
  mFreeAfter[0] = FreeConventionalPages();
  UINT64 NvsBefore = PagesOfType(EfiACPIMemoryNVS);
  UINT64 NvsAfterFirst = NvsBefore;
  UINTN Started = 0;
  UINTN Unloaded = 0;
  UINTN LeftBehind = 0;
  UINTN StillLocated = 0;
  UINTN WrongHandle = 0;
  UINTN MaxInstances = 0;
  EFI_STATUS FirstError = EFI_SUCCESS;
  UINTN Done = 0;
  for (; Done < Cycles; Done++) {
    EFI_HANDLE Image = nullptr;
    Status = gBS->LoadImage(FALSE, gAppImage, nullptr, File, FileSize, &Image);
    if (!EFI_ERROR(Status)) {
      Status = gBS->StartImage(Image, nullptr, nullptr);
    }
    DRIVER_STATE State = {};
    if (!EFI_ERROR(Status)) {
      Started++;
      Status = FindDriver(&State);
      if (State.Handle != (UINT64)Image) {
        WrongHandle++;
      }
      mBases[Done] = State.ImageBase;
      mImageSize = State.ImageSize;
      Status = gBS->UnloadImage(Image);
      if (!EFI_ERROR(Status)) {
        Unloaded++;
      }
      VOID *Interface;
      if (!EFI_ERROR(gBS->LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, &Interface))) {
        StillLocated++;
      }
      UINTN Recorded = State.InstanceCount > MAX_IMAGE_INSTANCES ? MAX_IMAGE_INSTANCES : (UINTN)State.InstanceCount;
      LeftBehind += CountInstancesStillInstalled(State.Instances, Recorded);
      if (State.InstanceCount > MaxInstances) {
        MaxInstances = (UINTN)State.InstanceCount;
      }
    }
    if (EFI_ERROR(Status)) {
      FirstError = Status;
      break;
    }
    mFreeAfter[Done + 1] = FreeConventionalPages();
    if (Done == 0) {
      NvsAfterFirst = PagesOfType(EfiACPIMemoryNVS);
    }
  }
  // Pages a load leaves in the firmware's reserved memory: a later copy must find and reuse them.
  Info(u"nvs-pages", u"before %u after-first %u after-last %u", NvsBefore, NvsAfterFirst,
       PagesOfType(EfiACPIMemoryNVS));
  Check(Started == Cycles && Unloaded == Cycles, u"cycles", u"%u of %u started, %u unloaded, first error %r",
        (UINT64)Started, (UINT64)Cycles, (UINT64)Unloaded, FirstError);
  Check(StillLocated == 0 && WrongHandle == 0, u"cycles-protocol", u"located after unload %u, not on image %u",
        (UINT64)StillLocated, (UINT64)WrongHandle);
  Check(LeftBehind == 0 && MaxInstances <= MAX_IMAGE_INSTANCES, u"cycles-no-instance-left",
        u"%u left after unload; at most %u per loaded copy", (UINT64)LeftBehind, (UINT64)MaxInstances);

  // Shrink per cycle in pages; the first cycle also publishes what later
  // copies find and reuse.
  static UINT64 Shrink[kMaxCycles];
  UINT64 Largest = 0;
  for (UINTN I = 0; I < Done; I++) {
    Shrink[I] = mFreeAfter[I] > mFreeAfter[I + 1] ? mFreeAfter[I] - mFreeAfter[I + 1] : 0;
    if (I > 0 && Shrink[I] > Largest) {
      Largest = Shrink[I];
    }
  }
  UINT64 Total = mFreeAfter[0] > mFreeAfter[Done] ? mFreeAfter[0] - mFreeAfter[Done] : 0;
  UINT64 Later = Done > 1 && mFreeAfter[1] > mFreeAfter[Done] ? mFreeAfter[1] - mFreeAfter[Done] : 0;
  Info(u"memory", u"free pages before %u after-first %u after-last %u", mFreeAfter[0], mFreeAfter[1], mFreeAfter[Done]);
  Info(u"memory-shrink", u"first-cycle=%u later-total=%u later-median=%u later-max=%u total=%u pages", Shrink[0], Later,
       Done > 1 ? Median(Shrink + 1, Done - 1) : 0, Largest, Total);
  // For the harness, which compares against the bound it states.
  Info(u"memory-later-per-cycle-bytes", u"%u", Done > 1 ? Later * EFI_PAGE_SIZE / (Done - 1) : 0);

  UINTN Distinct = 0;
  UINTN Armed = 0;
  UINTN Pages = 0;
  for (UINTN I = 0; I < Done; I++) {
    BOOLEAN Seen = FALSE;
    for (UINTN J = 0; J < I; J++) {
      Seen = Seen || mBases[J] == mBases[I];
    }
    if (!Seen) {
      Distinct++;
      UINTN RangePages = 0;
      Armed += ArmStaleCodeTrap(mBases[I], mImageSize, &RangePages);
      Pages += RangePages;
    }
  }
  Info(u"trap", u"%u distinct image addresses, %u of their %u pages trapped", (UINT64)Distinct, (UINT64)Armed,
       (UINT64)Pages);
  Check(StaleCodeTrapSelfTest(), u"trap-self-test", u"a call into a trapped page reached the counter");
  UINTN Installed = InstallAwaitedProtocols();
  Check(Installed == 3 && StaleCodeCalls() == 0 && PointerConversionCalls() == 0, u"cycles-awaited-run-nothing",
        u"installed=%u stale-calls=%u conversion-calls=%u", (UINT64)Installed, (UINT64)StaleCodeCalls(),
        (UINT64)PointerConversionCalls());
  gBS->FreePool(File);
  if (HasWord(Argument, u"exit-boot")) {
    // The awaited protocols stay installed: nothing unloads this image any more.
    ReportDone(u"load-cycles");
    ExitBootServicesAndReport();
  }
  UninstallAwaitedProtocols();
  DisarmStaleCodeTraps();
}
