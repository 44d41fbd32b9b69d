// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the platform's PCD database holds of the entries the driver reads:
// the default-space token the driver remembers its flash part in, and the
// token spaces of the flash candidates and of the boot-script record. Only
// members that are safe for an absent entry are called (GetNextToken,
// GetNextTokenSpace, and the default-space getters for a token the
// enumeration has shown to exist).
#include "App.h"
#include "BaseMemory/BaseMemory.h"
#include "Guid/BootScript.h"
#include "Guid/FlashDeviceCandidates.h"
#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Report.h"

namespace {

struct TOKEN_SPACE {
  const CHAR16 *Name;
  const EFI_GUID *Guid;
};

const TOKEN_SPACE kDriverSpaces[] = {
    {u"flash-info", &gFlashDeviceInfoTokenSpaceGuid},   {u"flash-config", &gFlashDeviceConfigTokenSpaceGuid},
    {u"flash-name1", &gFlashDeviceName1TokenSpaceGuid}, {u"flash-name2", &gFlashDeviceName2TokenSpaceGuid},
    {u"boot-script", &gBootScriptTokenSpaceGuid},
};

}  // namespace

VOID CmdPcdProbe(const CHAR16 *Argument) {
  PCD_PROTOCOL *Pcd = nullptr;
  EFI_PCD_PROTOCOL *PiPcd = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, (VOID **)&Pcd);
  EFI_STATUS PiStatus = gBS->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, (VOID **)&PiPcd);
  if (!Check(!EFI_ERROR(Status) && !EFI_ERROR(PiStatus), u"pcd-protocols", u"%r %r", Status, PiStatus)) {
    return;
  }
  // The default space: how many tokens, and whether the remembered-device token is one of them.
  UINTN Token = 0;
  UINTN Count = 0;
  UINTN Highest = 0;
  BOOLEAN HasRemembered = FALSE;
  while (Count < 100000 && !EFI_ERROR(Pcd->GetNextToken(nullptr, &Token)) && Token != 0) {
    Count++;
    Highest = Token > Highest ? Token : Highest;
    HasRemembered = HasRemembered || Token == RememberedFlashDeviceToken;
  }
  Info(u"default-space", u"%u tokens, highest %u", (UINT64)Count, (UINT64)Highest);
  if (HasRemembered) {
    Info(u"token-171", u"held by the platform: size %u value %x", (UINT64)Pcd->GetSize(RememberedFlashDeviceToken),
         (UINT64)Pcd->Get32(RememberedFlashDeviceToken));
  } else {
    Info(u"token-171", u"not in the default space");
  }
  // What the platform answers for the boot-script record tokens it does not
  // hold (asked only on request: an absent entry is not safe to read on
  // every platform).
  if (Argument != nullptr && Argument[0] == u'r') {
    Info(u"boot-script-record", u"Get64 of token 30000 answers %x, token 30001 %x",
         PiPcd->Get64(&gBootScriptTokenSpaceGuid, BootScriptStateToken),
         PiPcd->Get64(&gBootScriptTokenSpaceGuid, SmmBootScriptStateToken));
  }
  // The token spaces the platform has.
  const EFI_GUID *Space = nullptr;
  UINTN Spaces = 0;
  BOOLEAN Driver[sizeof(kDriverSpaces) / sizeof(kDriverSpaces[0])] = {};
  while (Spaces < 64 && !EFI_ERROR(PiPcd->GetNextTokenSpace(&Space)) && Space != nullptr) {
    Spaces++;
    for (UINTN I = 0; I < sizeof(kDriverSpaces) / sizeof(kDriverSpaces[0]); I++) {
      Driver[I] = Driver[I] || GuidEqual(Space, kDriverSpaces[I].Guid);
    }
  }
  Info(u"token-spaces", u"%u besides the default", (UINT64)Spaces);
  for (UINTN I = 0; I < sizeof(kDriverSpaces) / sizeof(kDriverSpaces[0]); I++) {
    UINTN First = 0;
    EFI_STATUS Next = PiPcd->GetNextToken(kDriverSpaces[I].Guid, &First);
    Info(kDriverSpaces[I].Name, u"space %s; GetNextToken from 0: %r, token %x", Driver[I] ? u"present" : u"absent",
         Next, (UINT64)First);
    // The tokens of a space the platform shares with the driver, with their sizes.
    for (UINTN Listed = 0; !EFI_ERROR(Next) && First != 0 && Listed < 16; Listed++) {
      Info(kDriverSpaces[I].Name, u"token %x size %u", (UINT64)First,
           (UINT64)PiPcd->GetSize(kDriverSpaces[I].Guid, First));
      Next = PiPcd->GetNextToken(kDriverSpaces[I].Guid, &First);
    }
  }
}
