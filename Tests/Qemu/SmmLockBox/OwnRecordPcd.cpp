// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCD access the boot-script library sees inside the lock-box test
// driver: OVMF's database holds no boot-script record entry, so the two
// record tokens are this image's own, confirmed and starting at 0.
#include "BaseMemory/BaseMemory.h"
#include "Guid/BootScript.h"
#include "Pcd/PcdAccess.h"

static UINT64 mRecordTokens[2];

static UINT64 *RecordToken(const EFI_GUID *Guid, UINTN TokenNumber) {
  if (Guid == NULL || !GuidEqual(Guid, &gBootScriptTokenSpaceGuid)) {
    return NULL;
  }
  if (TokenNumber == BootScriptStateToken) {
    return &mRecordTokens[0];
  }
  return TokenNumber == SmmBootScriptStateToken ? &mRecordTokens[1] : NULL;
}

EFI_STATUS ConfirmPcdEntry(const EFI_GUID *Guid, UINTN TokenNumber) {
  return RecordToken(Guid, TokenNumber) != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

UINT64 GetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber) {
  UINT64 *Token = RecordToken(Guid, TokenNumber);
  return Token != NULL ? *Token : 0;
}

UINT64 SetPcd64Ex(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value) {
  UINT64 *Token = RecordToken(Guid, TokenNumber);
  if (Token != NULL) {
    *Token = Value;
  }
  return Value;
}
