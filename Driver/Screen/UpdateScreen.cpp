// SPDX-License-Identifier: BSD-2-Clause-Patent
// The interaction loop behind RunUpdateScreen: it owns the screen state for
// one call, redraws, reads keys and acts on them by the focus table.
#include "UpdateScreen.h"

#include "BaseMemory/BaseMemory.h"
#include "ConfirmDialog.h"
#include "FileField.h"
#include "FirmwareServices/FirmwareServices.h"
#include "FocusTable.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"
#include "UpdateFile/UpdateFile.h"
#include "UpdateFileView.h"

// One call's state, set up afresh by StartScreenCall.
static struct {
  VOID *UpdateImage;      // the validated image ("MZ" header), or null
  UINTN UpdateImageSize;  // bytes from UpdateImage to the delivered buffer's end
  VOID *DeliveredBuffer;  // the pool buffer as SelectUpdateFile delivered it
  CHAR16 *OptionText;     // OPTION_BUFFER_BYTES, always zero-terminated
  BOOLEAN AutoSelectPending;
} mState;

static VOID DrawControlOf(SCREEN_FOCUS Control, BOOLEAN Focused) {
  switch (Control) {
    case FocusBrowse:
      DrawBrowseControl(Focused);
      break;
    case FocusFileField:
      DrawFileField(Focused);
      break;
    case FocusStart:
      DrawStartControl(Focused, mState.UpdateImage != NULL);
      break;
    case FocusCancel:
      DrawCancelControl(Focused);
      break;
  }
}

VOID RedrawScreen(SCREEN_FOCUS Focus) {
  DrawMainWindow();
  DrawCurrentBiosInfo();
  DrawUpgradeInfo(mState.UpdateImage, mState.UpdateImageSize);
  for (UINTN Control = FocusBrowse; Control <= FocusCancel; Control++) {
    DrawControlOf((SCREEN_FOCUS)Control, FALSE);
  }
  DrawControlOf(Focus, TRUE);
}

static VOID ReleaseImage(VOID) {
  if (mState.DeliveredBuffer != NULL) {
    PoolFree(mState.DeliveredBuffer);
  }
  mState.DeliveredBuffer = NULL;
  mState.UpdateImage = NULL;
  mState.UpdateImageSize = 0;
}

// One selection attempt; returns the focus afterwards.
static SCREEN_FOCUS SelectAndValidate(UPDATE_FILE_SELECT_PROTOCOL *FileSelect, SCREEN_FOCUS Focus) {
  // The provider works on copies: a failed call must not leave its scribbles
  // in the state that describes the image still held.
  VOID *Buffer = mState.UpdateImage;
  UINTN Size = mState.UpdateImageSize;
  ForgetUpgradeInfo();
  EFI_STATUS Status = FileSelect->SelectUpdateFile(&Buffer, &Size);
  if (!EFI_ERROR(Status)) {
    Focus = TakeSelectedFile(Buffer, Size, Focus);
  }
  mState.AutoSelectPending = FALSE;
  return Focus;
}

SCREEN_FOCUS TakeSelectedFile(VOID *Buffer, UINTN Size, SCREEN_FOCUS Focus) {
  // A different buffer replaces the one held, which nobody else would give back.
  if (Buffer != mState.UpdateImage && Buffer != mState.DeliveredBuffer) {
    ReleaseImage();
    mState.DeliveredBuffer = Buffer;
  }
  if (ValidateUpdateImage(&Buffer, &Size) == EFI_SUCCESS) {
    mState.UpdateImage = Buffer;
    mState.UpdateImageSize = Size;
    Focus = mState.AutoSelectPending ? FocusStart : FocusFileField;
  } else {
    ReleaseImage();
    ShowInvalidFileDialog();
    DeleteUpdateFileVariables();
  }
  MemZero(mState.OptionText, OPTION_BUFFER_BYTES);
  StartOptionText(mState.OptionText);
  return Focus;
}

// The caller frees the image with FreePool(*ImageBuffer): an image found
// behind other data is moved to the start of the delivered buffer.
static VOID HandOverImage(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText) {
  if (mState.UpdateImage != mState.DeliveredBuffer) {
    MemCopy(mState.DeliveredBuffer, mState.UpdateImage, mState.UpdateImageSize);
    mState.UpdateImage = mState.DeliveredBuffer;
  }
  *ImageBuffer = mState.UpdateImage;
  *ImageSize = mState.UpdateImageSize;
  *OptionText = mState.OptionText;
  mState.UpdateImage = NULL;
  mState.DeliveredBuffer = NULL;
  mState.OptionText = NULL;
}

VOID StartScreenCall(CHAR16 *Option) {
  mState.UpdateImage = NULL;
  mState.UpdateImageSize = 0;
  mState.DeliveredBuffer = NULL;
  mState.OptionText = Option;
  mState.AutoSelectPending = TRUE;
  StartOptionText(Option);
  ForgetUpgradeInfo();
}

EFI_STATUS EFIAPI RunUpdateScreen(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText) {
  UPDATE_FILE_SELECT_PROTOCOL *FileSelect = NULL;
  EFI_STATUS Status = gBootServices->LocateProtocol(&gUpdateFileSelectProtocolGuid, NULL, (VOID **)&FileSelect);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (FileSelect == NULL || FileSelect->SelectUpdateFile == NULL) {
    return EFI_NOT_FOUND;
  }
  // Taken before the console is touched: without it there is nothing to hand over.
  CHAR16 *Option = (CHAR16 *)PoolAllocZeroed(OPTION_BUFFER_BYTES);
  if (Option == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  ConOut->EnableCursor(ConOut, FALSE);
  ConOut->ClearScreen(ConOut);

  StartScreenCall(Option);

  SCREEN_FOCUS Focus = FocusBrowse;
  BOOLEAN Redraw = TRUE;
  BOOLEAN Run = TRUE;
  while (Run) {
    if (Redraw) {
      RedrawScreen(Focus);
      Redraw = FALSE;
    }
    EFI_INPUT_KEY Key = WaitForKeyStroke();
    const FOCUS_RULE *Rule =
        FindFocusRule(Focus, ClassifyKey(Key), mState.UpdateImage != NULL, mState.AutoSelectPending);
    switch (Rule->Action) {
      case ActionMoveFocus:
        DrawControlOf(Focus, FALSE);
        Focus = Rule->FocusAfter;
        DrawControlOf(Focus, TRUE);
        break;
      case ActionSelectFile:
        Focus = SelectAndValidate(FileSelect, Focus);
        Redraw = TRUE;
        break;
      case ActionEnterOption:
        if (mState.UpdateImage != NULL) {
          EnterOptionKey(Key);
        }
        break;
      case ActionConfirm:
        if (mState.UpdateImage == NULL) {
          break;  // Start is reachable only with an image; nothing to hand over otherwise
        }
        if (ConfirmUpdate() == EFI_SUCCESS) {
          HandOverImage(ImageBuffer, ImageSize, OptionText);
          return EFI_SUCCESS;
        }
        Redraw = TRUE;
        break;
      case ActionCancel:
        Run = FALSE;
        break;
      case ActionNothing:
        break;
    }
  }

  ReleaseImage();
  PoolFree(mState.OptionText);
  mState.OptionText = NULL;
  return EFI_NOT_FOUND;
}
