// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HII protocols the identity strings need, located once at start-up.
#include "FirmwareServices/FirmwareServices.h"
#include "IdentityStrings.h"
#include "Protocol/HiiConfigRouting.h"
#include "Protocol/HiiFont.h"
#include "Protocol/HiiImage.h"

EFI_HII_STRING_PROTOCOL *gHiiString;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
VOID *gHiiConfigRouting;
VOID *gHiiFont;
VOID *gHiiImage;

// A missing protocol leaves its global null.
static VOID *Locate(const EFI_GUID *Guid) { return gBootServices == NULL ? NULL : LocateInterface(Guid); }

EFI_STATUS LocateHiiProtocols(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gHiiString = (EFI_HII_STRING_PROTOCOL *)Locate(&gEfiHiiStringProtocolGuid);
  gHiiDatabase = (EFI_HII_DATABASE_PROTOCOL *)Locate(&gEfiHiiDatabaseProtocolGuid);
  gHiiConfigRouting = Locate(&gEfiHiiConfigRoutingProtocolGuid);
  gHiiFont = Locate(&gEfiHiiFontProtocolGuid);
  gHiiImage = Locate(&gEfiHiiImageProtocolGuid);
  return EFI_SUCCESS;
}
