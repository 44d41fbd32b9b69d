// SPDX-License-Identifier: BSD-2-Clause-Patent
// The application's volume through EFI_SIMPLE_FILE_SYSTEM_PROTOCOL on the
// device its loaded image names.
#include "VolumeFiles.h"

#include "App.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"

// Reads and writes whole files on the volume the application's image came from. Both operations
// begin with OpenRoot, which goes from the image handle to its device and on to the file system
// there; the root it returns is the caller's to close. Each then opens the file, closes the root
// once no further open is needed, and closes the file on every later path.
static EFI_STATUS OpenRoot(EFI_FILE_PROTOCOL **Root) {
  EFI_LOADED_IMAGE_PROTOCOL *Image;
  EFI_STATUS Status = gBS->HandleProtocol(gAppImage, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume;
  Status = gBS->HandleProtocol(Image->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Volume);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Volume->OpenVolume(Volume, Root);
}

EFI_STATUS ReadVolumeFile(const CHAR16 *Path, VOID **Buffer, UINTN *Size) {
  EFI_FILE_PROTOCOL *Root;
  EFI_STATUS Status = OpenRoot(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File;
  Status = Root->Open(Root, &File, Path, EFI_FILE_MODE_READ, 0);
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The name follows the fixed part; room for a long one.
  UINT8 InfoBuffer[sizeof(EFI_FILE_INFO) + 512];
  UINTN InfoSize = sizeof(InfoBuffer);
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer);
  if (EFI_ERROR(Status)) {
    File->Close(File);
    return Status;
  }
  UINTN FileSize = (UINTN)((EFI_FILE_INFO *)InfoBuffer)->FileSize;
  VOID *Data = nullptr;
  // A pool buffer of at least one byte even for an empty file.
  Status = gBS->AllocatePool(EfiBootServicesData, FileSize == 0 ? 1 : FileSize, &Data);
  if (EFI_ERROR(Status)) {
    File->Close(File);
    return Status;
  }
  UINTN ReadSize = FileSize;
  Status = File->Read(File, &ReadSize, Data);
  File->Close(File);
  // A short read is a failure too, so the caller never gets a buffer with an unfilled tail. The
  // outputs are written only on success.
  if (EFI_ERROR(Status) || ReadSize != FileSize) {
    gBS->FreePool(Data);
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  *Buffer = Data;
  *Size = FileSize;
  return EFI_SUCCESS;
}

EFI_STATUS WriteVolumeFile(const CHAR16 *Path, const VOID *Buffer, UINTN Size) {
  EFI_FILE_PROTOCOL *Root;
  EFI_STATUS Status = OpenRoot(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File;
  // Replace rather than overwrite in place, so no old tail survives.
  if (!EFI_ERROR(Root->Open(Root, &File, Path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    // Delete closes the handle as well, whatever its result, so File is free for the open below.
    File->Delete(File);
  }
  Status = Root->Open(Root, &File, Path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Written = Size;
  Status = File->Write(File, &Written, Buffer);
  EFI_STATUS FlushStatus = File->Flush(File);
  File->Close(File);
  // The write error comes first, then a short write, then the flush result; success means every
  // byte was written and flushed.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Written == Size ? FlushStatus : EFI_DEVICE_ERROR;
}
