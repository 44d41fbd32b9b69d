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
#include "UpdateImage.h"

typedef EFI_STATUS (*DRAW_CONTROL)(BOOLEAN Focused);

// Indexed by SCREEN_FOCUS.
static const DRAW_CONTROL mDrawControl[] = {
    DrawBrowseControl,
    DrawFileField,
    DrawStartControl,
    DrawCancelControl,
};
static_assert(sizeof(mDrawControl) / sizeof(mDrawControl[0]) == FocusCancel + 1, "one drawing routine per control");

VOID RedrawScreen(SCREEN_FOCUS Focus) {
  DrawMainWindow();
  DrawCurrentBiosInfo();
  DrawUpgradeInfo();
  DrawBrowseControl(FALSE);
  DrawFileField(FALSE);
  DrawStartControl(FALSE);
  DrawCancelControl(FALSE);
  mDrawControl[Focus](TRUE);
}

static VOID ReleaseImage(VOID) {
  if (gScreenState.DeliveredBuffer != NULL) {
    PoolFree(gScreenState.DeliveredBuffer);
  }
  gScreenState.DeliveredBuffer = NULL;
  gScreenState.UpdateImage = NULL;
  gScreenState.UpdateImageSize = 0;
}

// One selection attempt; returns the focus afterwards.
static SCREEN_FOCUS SelectAndValidate(UPDATE_FILE_SELECT_PROTOCOL *FileSelect, SCREEN_FOCUS Focus) {
  // The provider works on copies: a failed call must not leave its scribbles
  // in the state that describes the image still held.
  VOID *Buffer = gScreenState.UpdateImage;
  UINTN Size = gScreenState.UpdateImageSize;
  ForgetUpgradeInfo();
  EFI_STATUS Status = FileSelect->SelectUpdateFile(&Buffer, &Size);
  if (!EFI_ERROR(Status)) {
    // A different buffer replaces the one held, which nobody else would give back.
    if (Buffer != gScreenState.UpdateImage && Buffer != gScreenState.DeliveredBuffer) {
      ReleaseImage();
      gScreenState.DeliveredBuffer = Buffer;
    }
    if (ValidateUpdateImage(&Buffer, &Size) == EFI_SUCCESS) {
      gScreenState.UpdateImage = Buffer;
      gScreenState.UpdateImageSize = Size;
      Focus = gScreenState.AutoSelectPending ? FocusStart : FocusFileField;
    } else {
      ReleaseImage();
      ShowInvalidFileDialog();
      DeleteUpdateFileVariables();
    }
    MemZero(gScreenState.OptionText, OPTION_BUFFER_BYTES);
    gScreenState.OptionLength = 0;
  }
  gScreenState.AutoSelectPending = FALSE;
  return Focus;
}

// The caller frees the image with FreePool(*ImageBuffer): an image found
// behind other data is moved to the start of the delivered buffer.
static VOID HandOverImage(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText) {
  if (gScreenState.UpdateImage != gScreenState.DeliveredBuffer) {
    MemCopy(gScreenState.DeliveredBuffer, gScreenState.UpdateImage, gScreenState.UpdateImageSize);
    gScreenState.UpdateImage = gScreenState.DeliveredBuffer;
  }
  *ImageBuffer = gScreenState.UpdateImage;
  *ImageSize = gScreenState.UpdateImageSize;
  *OptionText = gScreenState.OptionText;
  gScreenState.UpdateImage = NULL;
  gScreenState.DeliveredBuffer = NULL;
  gScreenState.OptionText = NULL;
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

  gScreenState.UpdateImage = NULL;
  gScreenState.UpdateImageSize = 0;
  gScreenState.DeliveredBuffer = NULL;
  gScreenState.OptionText = Option;
  gScreenState.OptionLength = 0;
  gScreenState.AutoSelectPending = TRUE;
  ForgetUpgradeInfo();

  SCREEN_FOCUS Focus = FocusBrowse;
  BOOLEAN Redraw = TRUE;
  BOOLEAN Run = TRUE;
  while (Run) {
    if (Redraw) {
      RedrawScreen(Focus);
      Redraw = FALSE;
    }
    EFI_INPUT_KEY Key = WaitForKeyStroke();
    const FOCUS_RULE *Rule = FindFocusRule(Focus, ClassifyKey(Key), gScreenState.UpdateImage != NULL,
                                           gScreenState.AutoSelectPending);
    switch (Rule->Action) {
      case ActionMoveFocus:
        mDrawControl[Focus](FALSE);
        Focus = Rule->FocusAfter;
        mDrawControl[Focus](TRUE);
        break;
      case ActionSelectFile:
        Focus = SelectAndValidate(FileSelect, Focus);
        Redraw = TRUE;
        break;
      case ActionEnterOption:
        EnterOptionKey(Key);
        break;
      case ActionConfirm:
        if (gScreenState.UpdateImage == NULL) {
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
  PoolFree(gScreenState.OptionText);
  gScreenState.OptionText = NULL;
  gScreenState.OptionLength = 0;
  return EFI_NOT_FOUND;
}
