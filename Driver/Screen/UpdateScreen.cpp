// The interaction loop behind RunUpdateScreen.
#include "UpdateScreen.h"

#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/UpdateFileSelect.h"

EFI_STATUS EFIAPI RunUpdateScreen(VOID **ImageBuffer, UINTN *ImageSize, CHAR16 **OptionText) {
  UPDATE_FILE_SELECT_PROTOCOL *FileSelect;
  EFI_STATUS Status = gBootServices->LocateProtocol(&gUpdateFileSelectProtocolGuid, NULL, (VOID **)&FileSelect);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_NOT_FOUND;
}
