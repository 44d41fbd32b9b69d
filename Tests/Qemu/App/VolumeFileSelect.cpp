// SPDX-License-Identifier: BSD-2-Clause-Patent
// Files come from the application's own FAT volume.
#include "VolumeFileSelect.h"

#include "App.h"
#include "BaseMemory/BaseMemory.h"
#include "Protocol/UpdateFileSelect.h"
#include "VolumeFiles.h"

namespace {

// Serves a scripted list of files through a protocol function that hands out one file per call.
// InstallFileSelectProvider parses the list, resets the position and the delivery records, then
// publishes the interface. SelectUpdateFile steps through the list, reads each file and records
// its buffer. FindDeliveredBuffer maps an address back to such a record, which has to be forgotten
// once the buffer is freed, or later memory could match it.
constexpr UINTN kMaxFiles = 8;
constexpr UINTN kNameLength = 64;

CHAR16 mFolder[kNameLength];
CHAR16 mFiles[kMaxFiles][kNameLength];
UINTN mFileCount;
UINTN mNext;

struct DELIVERED {
  VOID *Start;
  UINTN Size;
};
DELIVERED mDelivered[kMaxFiles];

EFI_HANDLE mHandle;

BOOLEAN IsFail(const CHAR16 *Name) {
  return Name[0] == u'f' && Name[1] == u'a' && Name[2] == u'i' && Name[3] == u'l' && Name[4] == 0;
}

EFI_STATUS EFIAPI SelectUpdateFile(VOID **Buffer, UINTN *Size) {
  if (mNext >= mFileCount) {
    return EFI_NOT_FOUND;
  }
  // The position moves on before anything can fail, so a "fail" entry or an unreadable file uses
  // up its turn and counts in FileSelections.
  const CHAR16 *Name = mFiles[mNext++];
  if (IsFail(Name)) {
    return EFI_ABORTED;
  }
  // Folder and name hold at most 63 characters each, so 126 plus the terminator fit in 128.
  CHAR16 Path[2 * kNameLength];
  UINTN P = 0;
  for (UINTN I = 0; mFolder[I] != 0; I++) {
    Path[P++] = mFolder[I];
  }
  for (UINTN I = 0; Name[I] != 0; I++) {
    Path[P++] = Name[I];
  }
  Path[P] = 0;
  VOID *Data = nullptr;
  UINTN DataSize = 0;
  EFI_STATUS Status = ReadVolumeFile(Path, &Data, &DataSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT32 Attributes = BIOS_UPDATE_VARIABLE_ATTRIBUTES;
  gRT->SetVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &gBiosUpdateVariableGuid, Attributes,
                   (Ucs2Length(Name) + 1) * sizeof(CHAR16), Name);
  gRT->SetVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &gBiosUpdateVariableGuid, Attributes,
                   (Ucs2Length(mFolder) + 1) * sizeof(CHAR16), mFolder);
  for (DELIVERED &D : mDelivered) {
    if (D.Start == nullptr) {
      D = {Data, DataSize};
      break;
    }
  }
  *Buffer = Data;
  *Size = DataSize;
  return EFI_SUCCESS;
}

UPDATE_FILE_SELECT_PROTOCOL mProtocol = {nullptr, SelectUpdateFile};

}  // namespace

EFI_STATUS InstallFileSelectProvider(const CHAR16 *Folder, const CHAR16 *Files) {
  UINTN I = 0;
  for (; Folder[I] != 0 && I + 1 < kNameLength; I++) {
    mFolder[I] = Folder[I];
  }
  mFolder[I] = 0;
  mFileCount = 0;
  mNext = 0;
  for (DELIVERED &D : mDelivered) {
    D = {nullptr, 0};
  }
  const CHAR16 *P = Files;
  while (*P != 0 && mFileCount < kMaxFiles) {
    UINTN N = 0;
    while (*P != 0 && *P != u',' && *P != u' ') {
      // Characters past the 63rd are skipped but still consumed, so an overlong name is cut and
      // the next entry starts cleanly.
      if (N + 1 < kNameLength) {
        mFiles[mFileCount][N++] = *P;
      }
      P++;
    }
    mFiles[mFileCount][N] = 0;
    // An empty entry leaves its slot to the next name: "a,,b" gives two files.
    if (N > 0) {
      mFileCount++;
    }
    if (*P == u',') {
      P++;
    } else {
      break;
    }
  }
  mHandle = nullptr;
  return gBS->InstallProtocolInterface(&mHandle, &gUpdateFileSelectProtocolGuid, EFI_NATIVE_INTERFACE, &mProtocol);
}

VOID UninstallFileSelectProvider(VOID) {
  if (mHandle != nullptr) {
    gBS->UninstallProtocolInterface(mHandle, &gUpdateFileSelectProtocolGuid, &mProtocol);
    mHandle = nullptr;
  }
}

UINTN FileSelections(VOID) { return mNext; }

BOOLEAN FindDeliveredBuffer(const VOID *Address, VOID **Start, UINTN *Size) {
  for (const DELIVERED &D : mDelivered) {
    // An empty file counts as one byte here, so that its start address can still be found.
    if (D.Start != nullptr && (const UINT8 *)Address >= (const UINT8 *)D.Start &&
        (const UINT8 *)Address < (const UINT8 *)D.Start + (D.Size == 0 ? 1 : D.Size)) {
      *Start = D.Start;
      *Size = D.Size;
      return TRUE;
    }
  }
  return FALSE;
}

VOID ForgetDeliveredBuffer(const VOID *Start) {
  for (DELIVERED &D : mDelivered) {
    if (D.Start == Start) {
      D = {nullptr, 0};
    }
  }
}
