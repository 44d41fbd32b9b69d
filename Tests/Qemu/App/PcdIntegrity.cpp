// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whether loading the driver changes any entry the platform's PCD database
// holds: every entry of every token space is read before and after a load
// of the driver (started from the application's volume) and compared.
#include "App.h"
#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Report.h"
#include "VolumeFiles.h"

namespace {

// One row of a snapshot. Space holds the pointer that the token space enumeration returned, not a
// copy of the GUID.
struct ENTRY {
  const EFI_GUID *Space;  // null: the default space
  UINTN Token;
  UINTN Size;
  UINT64 Value;  // the value, or a hash of the bytes when wider than 8
};

// Snapshot stops recording at this count, so neither table can be overrun.
constexpr UINTN kMaxEntries = 512;
// At 32 bytes a row on a 64-bit build, each table takes 16 KiB of static storage.
ENTRY mBefore[kMaxEntries];
ENTRY mAfter[kMaxEntries];

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. A null
// pointer or a size of 0 gives the starting value back unchanged.
UINT64 HashBytes(const UINT8 *Bytes, UINTN Size) {
  UINT64 Hash = 0xCBF29CE484222325ULL;
  for (UINTN I = 0; Bytes != nullptr && I < Size; I++) {
    Hash = (Hash ^ Bytes[I]) * 0x100000001B3ULL;
  }
  return Hash;
}

// Sizes 1, 2, 4 and 8 go through the typed getter and are widened to 64 bits; another size, such
// as 16, is read by pointer and hashed. The default space goes through Pcd, whose getters take no
// GUID, and the named spaces through Pi.
UINT64 ReadEntry(EFI_PCD_PROTOCOL *Pi, PCD_PROTOCOL *Pcd, const EFI_GUID *Space, UINTN Token, UINTN Size) {
  if (Space == nullptr) {
    switch (Size) {
      case 1:
        return Pcd->Get8(Token);
      case 2:
        return Pcd->Get16(Token);
      case 4:
        return Pcd->Get32(Token);
      case 8:
        return Pcd->Get64(Token);
      default:
        return HashBytes((const UINT8 *)Pcd->GetPtr(Token), Size);
    }
  }
  switch (Size) {
    case 1:
      return Pi->Get8(Space, Token);
    case 2:
      return Pi->Get16(Space, Token);
    case 4:
      return Pi->Get32(Space, Token);
    case 8:
      return Pi->Get64(Space, Token);
    default:
      return HashBytes((const UINT8 *)Pi->GetPtr(Space, Token), Size);
  }
}

// Fills Entries in enumeration order and returns the number of rows. The caller pairs rows by
// index, so it relies on both passes walking the database in the same order.
UINTN Snapshot(EFI_PCD_PROTOCOL *Pi, PCD_PROTOCOL *Pcd, ENTRY *Entries) {
  UINTN Count = 0;
  // Null stands for the default space, and is also the value from which GetNextTokenSpace starts,
  // so the first advance below moves to the first named space.
  const EFI_GUID *Space = nullptr;
  for (UINTN Spaces = 0; Spaces < 64; Spaces++) {
    UINTN Token = 0;
    // The step limit ends the walk even if the enumeration never returns to token 0.
    for (UINTN Steps = 0; Steps < 4096 && Count < kMaxEntries; Steps++) {
      EFI_STATUS Status = Space == nullptr ? Pcd->GetNextToken(nullptr, &Token) : Pi->GetNextToken(Space, &Token);
      if (EFI_ERROR(Status) || Token == 0) {
        break;
      }
      UINTN Size = Space == nullptr ? Pcd->GetSize(Token) : Pi->GetSize(Space, Token);
      Entries[Count++] = {Space, Token, Size, ReadEntry(Pi, Pcd, Space, Token, Size)};
    }
    if (EFI_ERROR(Pi->GetNextTokenSpace(&Space)) || Space == nullptr) {
      break;
    }
  }
  return Count;
}

}  // namespace

VOID CmdPcdIntegrity(const CHAR16 *Argument) {
  PCD_PROTOCOL *Pcd = nullptr;
  EFI_PCD_PROTOCOL *Pi = nullptr;
  if (!LocateBoth(u"pcd-protocols", &gPcdProtocolGuid, (VOID **)&Pcd, &gEfiPcdProtocolGuid, (VOID **)&Pi)) {
    return;
  }
  UINTN Before = Snapshot(Pi, Pcd, mBefore);
  VOID *File = nullptr;
  UINTN FileSize = 0;
  EFI_STATUS Status = ReadVolumeFile(DRIVER_FILE_PATH, &File, &FileSize);
  EFI_HANDLE Image = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->LoadImage(FALSE, gAppImage, nullptr, File, FileSize, &Image);
    // LoadImage has made its own copy from the source buffer, so the file can be freed before the
    // image is started, and is freed when loading fails too.
    gBS->FreePool(File);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->StartImage(Image, nullptr, nullptr);
  }
  Check(!EFI_ERROR(Status), u"driver-started", u"%r", Status);
  // Taken while the driver is still loaded, and also after a failed load or start.
  UINTN After = Snapshot(Pi, Pcd, mAfter);
  UINTN Changed = 0;
  // An inserted entry shifts the rows after it: tokens 1, 2, 3 that become 1, 5, 2, 3 count as two
  // changed rows, and the totals differ as well.
  for (UINTN I = 0; I < Before && I < After; I++) {
    if (mBefore[I].Token != mAfter[I].Token || mBefore[I].Size != mAfter[I].Size ||
        mBefore[I].Value != mAfter[I].Value) {
      // Only the first eight differences are printed; the count goes on.
      if (Changed < 8) {
        Info(u"pcd-changed", u"%s token %x size %u value %x -> %x", mBefore[I].Space == nullptr ? u"default" : u"ex",
             (UINT64)mBefore[I].Token, (UINT64)mBefore[I].Size, mBefore[I].Value, mAfter[I].Value);
      }
      Changed++;
    }
  }
  Check(Before == After && Changed == 0, u"pcd-entries-unchanged", u"%u entries before, %u after, %u changed",
        (UINT64)Before, (UINT64)After, (UINT64)Changed);
  if (!EFI_ERROR(Status)) {
    gBS->UnloadImage(Image);
  }
}
