// SPDX-License-Identifier: BSD-2-Clause-Patent
// The load and unload checks made between Shell commands: after the first
// `load`, after a second `load` of the same file, and after `unload`; and the
// unload itself, for firmware whose prompt has no command for it (U-Boot).
#include "App.h"
#include "DriverState.h"
#include "HardwareAccess.h"
#include "PeerProtocols.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/UpdateFileSelect.h"
#include "Report.h"
#include "StaleCodeTrap.h"
#include "VolumeFiles.h"

namespace {

// RunUpdateScreen without a file-selection provider must return at once,
// write no output and leave the console as it was.
VOID CheckScreenWithoutProvider(FLASH_UPDATE_SCREEN_PROTOCOL *Screen) {
  // Only the status of the lookup matters. With a provider installed the expectations below would
  // not apply, so the check fails here without running the screen.
  VOID *Provider;
  if (!EFI_ERROR(gBS->LocateProtocol(&gUpdateFileSelectProtocolGuid, nullptr, &Provider))) {
    Check(FALSE, u"no-provider-precondition", u"a file-selection protocol is installed already");
    return;
  }
  // Copied by value, because the firmware updates the mode structure in place and a kept pointer
  // would show the later state on both sides.
  EFI_SIMPLE_TEXT_OUTPUT_MODE Before = *gST->ConOut->Mode;
  // A recognisable filler rather than null, so that an output overwritten with null or zero is
  // noticed too.
  VOID *const Untouched = (VOID *)0x5A5A5A5A5A5A5A5AULL;
  VOID *Image = Untouched;
  UINTN Size = 0xA5A5;
  CHAR16 *Options = (CHAR16 *)Untouched;
  EFI_STATUS Status = Screen->RunUpdateScreen(&Image, &Size, &Options);
  // Taken before the first Check, whose own console line moves the cursor.
  EFI_SIMPLE_TEXT_OUTPUT_MODE After = *gST->ConOut->Mode;
  Check(Status == EFI_NOT_FOUND, u"no-provider-status", u"%r", Status);
  Check(Image == Untouched && Size == 0xA5A5 && Options == (CHAR16 *)Untouched, u"no-provider-outputs",
        u"image=%x size=%x options=%x", (UINT64)Image, (UINT64)Size, (UINT64)Options);
  Check(Before.Attribute == After.Attribute && Before.CursorColumn == After.CursorColumn &&
            Before.CursorRow == After.CursorRow && Before.CursorVisible == After.CursorVisible &&
            Before.Mode == After.Mode,
        u"no-provider-console", u"attribute %x->%x cursor %u,%u->%u,%u visible %u->%u", (UINT64)Before.Attribute,
        (UINT64)After.Attribute, (UINT64)Before.CursorColumn, (UINT64)Before.CursorRow, (UINT64)After.CursorColumn,
        (UINT64)After.CursorRow, (UINT64)Before.CursorVisible, (UINT64)After.CursorVisible);
}

}  // namespace

// The state saved here is what CmdProbeSecond and CmdAfterUnload load again, so this command has
// to run before them.
VOID CmdProbeFirst(const CHAR16 *Argument) {
  DRIVER_STATE State = {};
  EFI_STATUS Status = FindDriver(&State);
  UINTN Count = CountProtocolInstances(&gFlashUpdateScreenProtocolGuid, nullptr, nullptr);
  if (!Check(Status == EFI_SUCCESS && Count == 1, u"protocol-located", u"%r instances=%u", Status, (UINT64)Count)) {
    return;
  }
  Info(u"driver", u"handle=%x interface=%x image=%x size=%x instances=%u", State.Handle, State.Interface,
       State.ImageBase, State.ImageSize, State.InstanceCount);
  // Whether the firmware left the vector unit on decides which search path the driver takes.
  Info(u"processor", u"CR0 %x CR4 %x", ReadControlRegister0(), ReadControlRegister4());
  const FLASH_UPDATE_SCREEN_PROTOCOL *Screen = (const FLASH_UPDATE_SCREEN_PROTOCOL *)State.Interface;
  UINT64 Member = (UINT64)Screen->RunUpdateScreen;
  // One unsigned comparison covers both ends of the image. With base 0x1000 and size 0x200, member
  // 0x1100 gives 0x100 and passes, while 0x0F00 wraps to a huge value and fails.
  Check(Member - State.ImageBase < State.ImageSize, u"member-in-image", u"RunUpdateScreen=%x", Member);
  Check(!EFI_ERROR(SaveDriverState(&State)), u"state-saved", u"");
  CheckScreenWithoutProvider((FLASH_UPDATE_SCREEN_PROTOCOL *)Screen);
}

// Compares the driver found now with the saved record, then starts a further copy itself and
// checks that the first one is still the only instance.
VOID CmdProbeSecond(const CHAR16 *Argument) {
  DRIVER_STATE Saved = {};
  DRIVER_STATE Now = {};
  if (!Check(!EFI_ERROR(LoadDriverState(&Saved)), u"state-loaded", u"")) {
    return;
  }
  EFI_STATUS Status = FindDriver(&Now);
  UINTN Count = CountProtocolInstances(&gFlashUpdateScreenProtocolGuid, nullptr, nullptr);
  // The same interface and handle as before show that the second load neither replaced the first
  // copy nor added another.
  Check(Status == EFI_SUCCESS && Count == 1 && Now.Interface == Saved.Interface && Now.Handle == Saved.Handle,
        u"first-copy-kept", u"instances=%u interface %x->%x", (UINT64)Count, Saved.Interface, Now.Interface);
  if (EFI_ERROR(Status)) {
    return;
  }
  CheckScreenWithoutProvider((FLASH_UPDATE_SCREEN_PROTOCOL *)Now.Interface);

  // A copy started by another module than the Shell is refused the same way.
  VOID *File = nullptr;
  UINTN FileSize = 0;
  Status = ReadVolumeFile(DRIVER_FILE_PATH, &File, &FileSize);
  if (!Check(!EFI_ERROR(Status), u"driver-file-read", u"%r", Status)) {
    return;
  }
  EFI_HANDLE Copy = nullptr;
  Status = gBS->LoadImage(FALSE, gAppImage, nullptr, File, FileSize, &Copy);
  // The loaded image no longer needs the source buffer, so it is released before the status is
  // checked and the failure path needs no cleanup of its own.
  gBS->FreePool(File);
  if (!Check(!EFI_ERROR(Status), u"copy-loaded", u"%r", Status)) {
    return;
  }
  Status = gBS->StartImage(Copy, nullptr, nullptr);
  // The refusal must carry this very status; success or a different error fails the check.
  Check(Status == EFI_ALREADY_STARTED, u"copy-refused", u"%r", Status);
  // The firmware has normally discarded the image once its entry point returned an error, so this
  // status is reported and not checked.
  EFI_STATUS Again = gBS->UnloadImage(Copy);
  Info(u"refused-copy-unload", u"%r (the firmware unloads a driver whose entry failed)", Again);
  Count = CountProtocolInstances(&gFlashUpdateScreenProtocolGuid, nullptr, nullptr);
  DRIVER_STATE After = {};
  FindDriver(&After);
  Check(Count == 1 && After.Interface == Saved.Interface, u"first-copy-kept-after-copy", u"instances=%u",
        (UINT64)Count);
}

// Works from the saved record, since the driver can no longer be asked. The order matters: confirm
// that the protocols are gone, trap the old image range, and only then install the protocols that
// could wake a leftover notification.
VOID CmdAfterUnload(const CHAR16 *Argument) {
  DRIVER_STATE Saved = {};
  if (!Check(!EFI_ERROR(LoadDriverState(&Saved)), u"state-loaded", u"")) {
    return;
  }
  VOID *Interface;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, &Interface);
  Check(Status == EFI_NOT_FOUND, u"protocol-removed", u"%r", Status);
  // Limits the lookup to the rows the record can hold. A larger count still fails the check below,
  // because the instances beyond the array could not be examined.
  UINTN Recorded = Saved.InstanceCount > MAX_IMAGE_INSTANCES ? MAX_IMAGE_INSTANCES : (UINTN)Saved.InstanceCount;
  UINTN Left = CountInstancesStillInstalled(Saved.Instances, Recorded);
  Check(Saved.InstanceCount <= MAX_IMAGE_INSTANCES && Left == 0, u"no-instance-of-image-left",
        u"%u of %u protocol instances of the image still installed", (UINT64)Left, Saved.InstanceCount);
  UINT64 AppBase;
  UINT64 AppSize;
  AppImageRange(&AppBase, &AppSize);
  UINTN Pages = 0;
  // Trapped may be lower than Pages; both numbers are reported so that the coverage can be seen in
  // the log.
  UINTN Trapped = ArmStaleCodeTrap(Saved.ImageBase, Saved.ImageSize, &Pages);
  Info(u"trap", u"%u of %u pages of %x+%x trapped (application at %x+%x)", (UINT64)Trapped, (UINT64)Pages,
       Saved.ImageBase, Saved.ImageSize, AppBase, AppSize);
  // Without a trapped page there is nothing for the self-test to call into.
  if (Trapped > 0) {
    Check(StaleCodeTrapSelfTest(), u"trap-self-test", u"a call into a trapped page reached the counter");
  }
  // Installing a protocol signals the events registered for it, so a notification that the driver
  // left behind would run during this call. The counter is therefore read afterwards.
  UINTN Installed = InstallAwaitedProtocols();
  UINTN Calls = StaleCodeCalls();
  // Three is the length of the list in PeerProtocols.cpp. Fewer would mean that some notification
  // was never provoked, and the zero counts would say less.
  Check(Installed == 3 && Calls == 0 && PointerConversionCalls() == 0, u"awaited-protocols-run-nothing",
        u"installed=%u stale-calls=%u conversion-calls=%u", (UINT64)Installed, (UINT64)Calls,
        (UINT64)PointerConversionCalls());
  // The protocols go first, so the traps are still armed while they are being removed.
  UninstallAwaitedProtocols();
  DisarmStaleCodeTraps();
}

// FindDriver serves only to get the handle here. CmdAfterUnload still reads the record saved by
// CmdProbeFirst, which must have run earlier.
VOID CmdUnloadDriver(const CHAR16 *Argument) {
  DRIVER_STATE State = {};
  EFI_STATUS Status = FindDriver(&State);
  if (!Check(!EFI_ERROR(Status), u"driver-found", u"%r", Status)) {
    return;
  }
  // UnloadImage takes an image handle, so this relies on the driver's protocol being installed on
  // its own image handle.
  Status = gBS->UnloadImage((EFI_HANDLE)State.Handle);
  if (!Check(!EFI_ERROR(Status), u"driver-unloaded", u"%r", Status)) {
    return;
  }
  CmdAfterUnload(Argument);
}
