// SPDX-License-Identifier: BSD-2-Clause-Patent
// Questions to the PCD database: each token space walked with GetNextToken
// from 0 to its end (what the end answers, in what order the tokens come),
// GetNextToken from a token the space does not hold and in a space the
// database does not have, and the sizes of the tokens listed. The lines
// "pcd.contents" say what the database holds, so that the host program can
// set up the emulated one alike. Only members that are safe for what is asked
// are called: a read of an absent entry gives an unrelated value on OVMF, and
// GetSize in an absent space never returns there.
#include "Answers.h"
#include "App.h"
#include "BaseMemory/BaseMemory.h"
#include "Guid/BootScript.h"
#include "Guid/FlashDeviceCandidates.h"
#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Report.h"

namespace {

constexpr UINTN kMaxTokens = 512;
constexpr UINTN kMaxSpaces = 16;
constexpr UINTN kPerLine = 12;
constexpr EFI_GUID kAbsentSpace = {0x5B0E8C14, 0x27F9, 0x4A3D, {0x86, 0x1B, 0xC2, 0x7E, 0x40, 0x95, 0xD3, 0x6A}};

PCD_PROTOCOL *mPcd;
EFI_PCD_PROTOCOL *mPi;
UINTN mTokens[kMaxTokens];
UINTN mSorted[kMaxTokens];

// The default space (null) through PCD_PROTOCOL, the others through EFI_PCD_PROTOCOL.
EFI_STATUS Next(const EFI_GUID *Guid, UINTN *Token) {
  return Guid == nullptr ? mPcd->GetNextToken(nullptr, Token) : mPi->GetNextToken(Guid, Token);
}
UINTN Size(const EFI_GUID *Guid, UINTN Token) {
  return Guid == nullptr ? mPcd->GetSize(Token) : mPi->GetSize(Guid, Token);
}

BOOLEAN Listed(UINTN Count, UINTN Token) {
  for (UINTN I = 0; I < Count; I++) {
    if (mTokens[I] == Token) {
      return TRUE;
    }
  }
  return FALSE;
}

// Tokens, or token/size pairs, kPerLine a line.
VOID PutTokens(const CHAR16 *Question, const CHAR16 *Space, const UINTN *Tokens, UINTN Count, BOOLEAN Sizes,
               const EFI_GUID *Guid) {
  for (UINTN Start = 0; Start < Count; Start += kPerLine) {
    CHAR16 Line[200];
    UINTN Length = 0;
    for (UINTN I = Start; I < Count && I < Start + kPerLine; I++) {
      Length +=
          Sizes ? FormatTextF(Line + Length, 200 - Length, u" %x/%u", (UINT64)Tokens[I], (UINT64)Size(Guid, Tokens[I]))
                : FormatTextF(Line + Length, 200 - Length, u" %x", (UINT64)Tokens[I]);
    }
    Answer(Question, u"%s %u:%s", Space, (UINT64)(Start / kPerLine), Line);
  }
}

VOID WalkSpace(const EFI_GUID *Guid) {
  CHAR16 Space[40];
  if (Guid == nullptr) {
    FormatTextF(Space, 40, u"default");
  } else {
    GuidText(Space, Guid);
  }
  UINTN Token = 0;
  EFI_STATUS Status = Next(Guid, &Token);
  Answer(u"pcd.first", u"%s: %r, token %x", Space, Status, (UINT64)Token);
  UINTN Count = 0;
  UINTN Previous = 0;
  BOOLEAN Again = FALSE;
  while (!EFI_ERROR(Status) && Token != 0 && Count < kMaxTokens) {
    if (Listed(Count, Token)) {
      Again = TRUE;
      break;
    }
    mTokens[Count++] = Token;
    Previous = Token;
    Status = Next(Guid, &Token);
  }
  Answer(u"pcd.end", u"%s: after %u token(s), from %x: %r, token %x%s", Space, (UINT64)Count, (UINT64)Previous, Status,
         (UINT64)Token, Again ? u", a token listed before" : u"");
  PutTokens(u"pcd.order", Space, mTokens, Count, FALSE, Guid);
  // The contents in ascending order, whatever order the walk gave.
  UINTN Highest = 0;
  for (UINTN I = 0; I < Count; I++) {
    UINTN J = I;
    for (; J > 0 && mSorted[J - 1] > mTokens[I]; J--) {
      mSorted[J] = mSorted[J - 1];
    }
    mSorted[J] = mTokens[I];
    Highest = mTokens[I] > Highest ? mTokens[I] : Highest;
  }
  PutTokens(u"pcd.contents", Space, mSorted, Count, TRUE, Guid);
  if (Count > 0) {
    Token = Highest + 1;
    Status = Next(Guid, &Token);
    Answer(u"pcd.next-absent", u"%s: from %x: %r, token %x", Space, (UINT64)(Highest + 1), Status, (UINT64)Token);
  }
}

}  // namespace

VOID AskPcd(VOID) {
  EFI_STATUS Status = gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, (VOID **)&mPcd);
  EFI_STATUS PiStatus = gBS->LocateProtocol(&gEfiPcdProtocolGuid, nullptr, (VOID **)&mPi);
  if (EFI_ERROR(Status) || EFI_ERROR(PiStatus)) {
    return;
  }
  UINTN Token = 0;
  Status = mPi->GetNextToken(nullptr, &Token);
  Answer(u"pcd.default-first", u"EFI_PCD_PROTOCOL, no GUID: %r, token %x", Status, (UINT64)Token);
  WalkSpace(nullptr);
  const EFI_GUID *Spaces[kMaxSpaces];
  UINTN SpaceCount = 0;
  const EFI_GUID *Space = nullptr;
  for (Status = mPi->GetNextTokenSpace(&Space); !EFI_ERROR(Status) && Space != nullptr && SpaceCount < kMaxSpaces;
       Status = mPi->GetNextTokenSpace(&Space)) {
    Spaces[SpaceCount++] = Space;
  }
  Answer(u"pcd.spaces", u"%u besides the default, the listing ends with %r", (UINT64)SpaceCount, Status);
  for (UINTN I = 0; I < SpaceCount; I++) {
    WalkSpace(Spaces[I]);
  }
  const EFI_GUID *DriverSpaces[] = {&kAbsentSpace,
                                    &gFlashDeviceInfoTokenSpaceGuid,
                                    &gFlashDeviceConfigTokenSpaceGuid,
                                    &gFlashDeviceName1TokenSpaceGuid,
                                    &gFlashDeviceName2TokenSpaceGuid,
                                    &gBootScriptTokenSpaceGuid};
  for (const EFI_GUID *Guid : DriverSpaces) {
    BOOLEAN Known = FALSE;
    for (UINTN I = 0; I < SpaceCount; I++) {
      Known = Known || GuidEqual(Spaces[I], Guid);
    }
    if (!Known) {
      CHAR16 Text[40];
      GuidText(Text, Guid);
      Token = 0;
      Status = Next(Guid, &Token);
      Answer(u"pcd.absent-space", u"%s from 0: %r, token %x", Text, Status, (UINT64)Token);
    }
  }
}
