// SPDX-License-Identifier: BSD-2-Clause-Patent
// Status-code reports filtered by the build's enable mask.
#include "StatusCodeReport.h"

#include "BuildSettings.h"
#include "FirmwareServices/FirmwareServices.h"

// Null at load, after every start-up and while no lookup has found one.
static EFI_STATUS_CODE_PROTOCOL *mStatusCodeProtocol;

// Neither argument is used; the later lookup goes through gBootServices.
EFI_STATUS StatusCodeStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  mStatusCodeProtocol = NULL;
  return EFI_SUCCESS;
}

static VOID FindStatusCodeProtocol(VOID) {
  // A protocol once found is kept for later reports. Without boot services or LocateProtocol the
  // pointer stays null, which the caller must test.
  if (mStatusCodeProtocol != NULL || gBootServices == NULL || gBootServices->LocateProtocol == NULL) {
    return;
  }
  mStatusCodeProtocol = (EFI_STATUS_CODE_PROTOCOL *)LocateInterface(&gEfiStatusCodeRuntimeProtocolGuid);
}

BOOLEAN StatusCodeTypeEnabled(UINT32 Type, UINT8 EnableMask) {
  // Only the class bits of Type choose the case; an EnableMask of 0x3 passes progress and error
  // codes but refuses debug codes, and an unknown class is refused under any mask.
  switch (Type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE:
      return (EnableMask & 0x1) != 0;
    case EFI_ERROR_CODE:
      return (EnableMask & 0x2) != 0;
    case EFI_DEBUG_CODE:
      return (EnableMask & 0x4) != 0;
    default:
      return FALSE;
  }
}

EFI_STATUS ReportStatusCodeFull(UINT32 Type, UINT32 Value, UINT32 Instance, const EFI_GUID *CallerId, VOID *Data) {
  // Filtering first means a disabled class never costs a protocol lookup.
  if (!StatusCodeTypeEnabled(Type, StatusCodeEnableMask)) {
    return EFI_UNSUPPORTED;
  }
  FindStatusCodeProtocol();
  if (mStatusCodeProtocol == NULL) {
    return EFI_UNSUPPORTED;
  }
  return mStatusCodeProtocol->ReportStatusCode(Type, Value, Instance, CallerId, (EFI_STATUS_CODE_DATA *)Data);
}

EFI_STATUS ReportStatusCodeValue(UINT32 Type, UINT32 Value) {
  return ReportStatusCodeFull(Type, Value, 0, &gDriverCallerIdGuid, NULL);
}
