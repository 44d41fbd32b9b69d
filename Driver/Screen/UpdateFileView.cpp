// SPDX-License-Identifier: BSD-2-Clause-Patent
// The refusal box, the file variables' deletion and the update's identity.
#include "UpdateFileView.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"
#include "UpdateFile/UpdateFile.h"

#define INVALID_TEXT_LENGTH 13  // "Invalid File!"

EFI_STATUS ShowInvalidFileDialog(VOID) {
  const UINTN N = INVALID_TEXT_LENGTH;
  SCREEN_DIALOG Dialog;
  if (OpenDialog(4 * N + 12, N + 2, 4, 1, &Dialog) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  ScreenPutText(Dialog.CenterColumn - N / 2, Dialog.CenterRow - 2, u"Invalid File!");

  WaitForKeyStroke();

  CloseDialog(&Dialog);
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
