// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, EFI_FILE_PROTOCOL and EFI_FILE_INFO
// (UEFI 2.x, 13.4 and 13.5): how an application reads a file from the volume
// it was loaded from.
#pragma once

#include "Uefi/UefiTables.h"

// Describes how a volume is opened and its files are read, written and queried. OpenVolume on the
// file-system protocol returns the root directory as an EFI_FILE_PROTOCOL, Open on that handle
// returns further handles of the same type, and each handle is released with Close. GetInfo with
// gEfiFileInfoGuid fills an EFI_FILE_INFO, whose FileSize tells how large a read buffer must be.
struct EFI_FILE_PROTOCOL;

#define EFI_FILE_MODE_READ 0x0000000000000001ULL
#define EFI_FILE_MODE_WRITE 0x0000000000000002ULL
// Valid only together with read and write, so creating a file takes all three mode bits.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

#define EFI_FILE_READ_ONLY 0x01ULL
#define EFI_FILE_DIRECTORY 0x10ULL

#define EFI_FILE_PROTOCOL_REVISION 0x00010000ULL

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  // FileName is relative to This, and Attributes matters only when the file is created.
  EFI_STATUS(EFIAPI *Open)
  (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
  EFI_STATUS(EFIAPI *Close)(EFI_FILE_PROTOCOL *This);
  // Also closes the handle, even when the file could not be deleted, so This must not be used or
  // closed afterwards.
  EFI_STATUS(EFIAPI *Delete)(EFI_FILE_PROTOCOL *This);
  // BufferSize is in and out: after success it holds the bytes actually read, and 0 means end of
  // file.
  EFI_STATUS(EFIAPI *Read)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS(EFIAPI *Write)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer);
  EFI_STATUS(EFIAPI *GetPosition)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
  EFI_STATUS(EFIAPI *SetPosition)(EFI_FILE_PROTOCOL *This, UINT64 Position);
  EFI_STATUS(EFIAPI *GetInfo)
  (EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetInfo)(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize, VOID *Buffer);
  EFI_STATUS(EFIAPI *Flush)(EFI_FILE_PROTOCOL *This);
  // Revision 2 members (asynchronous I/O); not called here.
  VOID *OpenEx;
  VOID *ReadEx;
  VOID *WriteEx;
  VOID *FlushEx;
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 120, "EFI_FILE_PROTOCOL");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Open) == 8, "Open");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Close) == 16, "Close");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Read) == 32, "Read");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Write) == 40, "Write");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, GetInfo) == 64, "GetInfo");
static_assert(OFFSET_OF(EFI_FILE_PROTOCOL, Flush) == 80, "Flush");

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS(EFIAPI *OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root);
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL");
static_assert(OFFSET_OF(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8, "OpenVolume");

// Followed in memory by the zero-terminated file name.
typedef struct {
  // Bytes of the whole record, name included: "a.efi" takes 6 CHAR16 with its terminator, so 80 +
  // 12 = 92. A GetInfo buffer of sizeof(EFI_FILE_INFO) alone is too small.
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
} EFI_FILE_INFO;
static_assert(sizeof(EFI_FILE_INFO) == 80, "EFI_FILE_INFO without its name");
static_assert(OFFSET_OF(EFI_FILE_INFO, FileSize) == 8, "FileSize");
static_assert(OFFSET_OF(EFI_FILE_INFO, Attribute) == 72, "Attribute");

inline constexpr EFI_GUID gEfiSimpleFileSystemProtocolGuid = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiFileInfoGuid = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
