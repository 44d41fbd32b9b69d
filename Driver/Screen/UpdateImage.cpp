// SPDX-License-Identifier: BSD-2-Clause-Patent
// The refusal box, the file variables' deletion and the update's identity.
#include "UpdateImage.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"
#include "UpdateFile/UpdateFile.h"

#define INVALID_TEXT_LENGTH 13  // "Invalid File!"

EFI_STATUS ShowInvalidFileDialog(VOID) {
  const UINTN N = INVALID_TEXT_LENGTH;
  CHAR16 *Blank = (CHAR16 *)PoolAllocZeroed(4 * N + 12);
  if (Blank == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Cx;
  UINTN Ry;
  UpdateScreenGeometry(&Cx, &Ry);
  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_DIALOG);
  ScreenPutBox(Cx - N - 2, Ry - 4, Cx + N + 2, Ry + 1, Blank);
  ScreenPutText(Cx - N / 2, Ry - 2, u"Invalid File!");

  WaitForKeyStroke();

  SetScreenAttribute(Saved);
  PoolFree(Blank);
  return EFI_SUCCESS;
}

VOID DeleteUpdateFileVariables(VOID) {
  gRuntimeServices->SetVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &gBiosUpdateVariableGuid,
                                BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, NULL);
  gRuntimeServices->SetVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &gBiosUpdateVariableGuid,
                                BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, NULL);
}

// The loaded image's identity. The screen owns the image and nothing writes
// it while it is loaded, so a redraw need not search a large update again;
// the image changes only in a selection attempt, which forgets the answer.
static_assert(UPDATE_IDENTITY_CHARACTERS == SCREEN_IDENTITY_CHARACTERS, "the update's texts fill its block");

static struct {
  BOOLEAN Known;
  EFI_STATUS Status;
  UPDATE_IDENTITY Identity;
} mShownUpdate;

VOID ForgetUpgradeInfo(VOID) { mShownUpdate.Known = FALSE; }

EFI_STATUS DrawUpgradeInfo(const VOID *Image, UINTN Size) {
  if (!mShownUpdate.Known) {
    mShownUpdate.Status = GetUpdateIdentity(Image, Size, &mShownUpdate.Identity);
    mShownUpdate.Known = TRUE;
  }
  if (mShownUpdate.Status == EFI_SUCCESS) {
    DrawIdentity(CurrentLayout()->UpgradeSystemRow, mShownUpdate.Identity.ProductName,
                 mShownUpdate.Identity.BiosVersion);
  }
  return mShownUpdate.Status;
}
