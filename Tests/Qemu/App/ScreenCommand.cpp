// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the update screen as its caller: the application's file-selection
// provider is installed, the consoles are recorded, the harness types the
// keys, and the outcome is reported: status, outputs, the buffers given back,
// the variables, the console state left behind.
#include "App.h"
#include "ConsoleRecorder.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/UpdateFileSelect.h"
#include "Report.h"
#include "SideChannel.h"
#include "VolumeFileSelect.h"

namespace {

constexpr const CHAR16 *kFolder = u"\\Updates\\";

// Asks with a zero-sized buffer: an existing variable answers that the buffer is too small, a
// missing one that it was not found. No data is read.
BOOLEAN VariablePresent(const CHAR16 *Name) {
  UINTN Size = 0;
  return gRT->GetVariable(Name, &gBiosUpdateVariableGuid, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

// Setting a variable with size 0 deletes it. The statuses are ignored because a variable that is
// already absent is an ordinary case.
VOID DeleteVariables() {
  gRT->SetVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0,
                   nullptr);
  gRT->SetVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0,
                   nullptr);
}

}  // namespace

VOID CmdScreen(const CHAR16 *Argument) {
  FLASH_UPDATE_SCREEN_PROTOCOL *Screen = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, (VOID **)&Screen);
  if (!Check(!EFI_ERROR(Status), u"protocol-located", u"%r", Status)) {
    return;
  }
  // Removes what an earlier run may have left, so that the presence reported at the end belongs to
  // this run.
  DeleteVariables();
  Status = InstallFileSelectProvider(kFolder, Argument);
  if (!Check(!EFI_ERROR(Status), u"provider-installed", u"%r", Status)) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  UINTN Columns = 0;
  UINTN Rows = 0;
  Out->QueryMode(Out, (UINTN)Out->Mode->Mode, &Columns, &Rows);
  INT32 AttributeBefore = Out->Mode->Attribute;
  Info(u"console", u"mode %u of %u: %u x %u, attribute %x", (UINT64)Out->Mode->Mode, (UINT64)Out->Mode->MaxMode,
       (UINT64)Columns, (UINT64)Rows, (UINT64)AttributeBefore);

  // Filler values that show whether a failing call wrote to its outputs; they are compared again
  // in the failure branch below.
  VOID *const Untouched = (VOID *)0x5A5A5A5A5A5A5A5AULL;
  VOID *Image = Untouched;
  UINTN Size = 0xA5A5;
  CHAR16 *Options = (CHAR16 *)Untouched;
  SideWrite("SCREEN-START\n");
  // Recording covers only the screen's own call, so the report lines printed afterwards stay out
  // of the record.
  StartConsoleRecorder();
  Status = Screen->RunUpdateScreen(&Image, &Size, &Options);
  StopConsoleRecorder();
  SendGrid();
  SideWrite("SCREEN-END\n");

  const CONSOLE_RECORD *Record = ConsoleRecord();
  // Both console properties are captured before the report below writes to the same console.
  BOOLEAN AttributeKept = Out->Mode->Attribute == AttributeBefore;
  BOOLEAN CursorHidden = !Out->Mode->CursorVisible;
  Info(u"result", u"%r", Status);
  Info(u"selections", u"%u", (UINT64)FileSelections());
  Info(u"keys", u"%u delivered, output calls %u, cursor mismatches %u", (UINT64)Record->KeysDelivered,
       (UINT64)Record->OutputCalls, (UINT64)Record->CursorMismatches);
  // Lists at most 64 keys; the line above gives the full number.
  for (UINTN K = 0; K < Record->KeysDelivered && K < 64; K++) {
    Info(u"key", u"%u scan %x char %x", (UINT64)K, (UINT64)Record->Keys[K].ScanCode,
         (UINT64)Record->Keys[K].UnicodeChar);
  }
  Check(AttributeKept, u"attribute-restored", u"%x -> %x", (UINT64)AttributeBefore, (UINT64)Out->Mode->Attribute);
  Check(CursorHidden, u"cursor-hidden", u"");
  Check(Record->CursorMismatches == 0, u"console-cursor-as-defined", u"%u mismatches",
        (UINT64)Record->CursorMismatches);

  if (Status == EFI_SUCCESS) {
    VOID *Start = nullptr;
    UINTN Delivered = 0;
    // Image may point past the start of the file the provider delivered, so the start and length
    // of the enclosing buffer are looked up from it.
    BOOLEAN Found = FindDeliveredBuffer(Image, &Start, &Delivered);
    // For a buffer at 0x1000 of length 0x500 and an image at 0x1100, the offset is 0x100 and the
    // image may be at most 0x400 bytes long.
    UINTN Offset = Found ? (UINTN)((UINT8 *)Image - (UINT8 *)Start) : 0;
    // The image lies within the buffer the provider delivered and starts with its "MZ" header.
    Check(Found && Size <= Delivered - Offset && Size >= 2 && ((const UINT8 *)Image)[0] == 'M' &&
              ((const UINT8 *)Image)[1] == 'Z',
          u"image-in-delivered-buffer", u"offset %x size %x of %x", (UINT64)Offset, (UINT64)Size, (UINT64)Delivered);
    UINTN Length = 0;
    // Stops at 21, one more than allowed: a text of 20 characters gives 20 and passes, while a
    // longer or unterminated one gives 21 and fails without being read further.
    while (Options != nullptr && Length < 21 && Options[Length] != 0) {
      Length++;
    }
    Check(Options != nullptr && Length <= 20, u"option-text-bounded", u"%u characters", (UINT64)Length);
    Info(u"image", u"offset %x size %u", (UINT64)Offset, (UINT64)Size);
    Info(u"options", u"[%s]", Options);
    // Both buffers are the caller's now; the whole delivered buffer goes back from its start.
    Check(!EFI_ERROR(gBS->FreePool(Options)), u"option-buffer-freed", u"");
    // FreePool accepts only the address that was allocated, so Image itself would be wrong
    // whenever the offset is not zero.
    if (Found) {
      Check(!EFI_ERROR(gBS->FreePool(Start)), u"delivered-buffer-freed", u"");
      ForgetDeliveredBuffer(Start);
    }
  } else {
    // Whatever error the screen returns, all three outputs must still hold the filler.
    Check(Image == Untouched && Size == 0xA5A5 && Options == (CHAR16 *)Untouched, u"outputs-untouched", u"");
  }
  Info(u"variables", u"name %s, path %s", VariablePresent(BIOS_UPDATE_FILE_NAME_VARIABLE) ? u"present" : u"absent",
       VariablePresent(BIOS_UPDATE_FILE_PATH_VARIABLE) ? u"present" : u"absent");
  // Reached after success and failure alike, so the provider does not outlive the command. The
  // variables are deleted only after their presence has been reported.
  UninstallFileSelectProvider();
  DeleteVariables();
  // Leave a readable console for the Shell.
  Out->SetAttribute(Out, (UINTN)AttributeBefore);
  // The screen is expected to leave the cursor hidden, as checked above, so it is switched on
  // again here.
  Out->EnableCursor(Out, TRUE);
  // Clearing fills the screen with the current attribute, so it has to follow the restoring of the
  // colours.
  Out->ClearScreen(Out);
}
