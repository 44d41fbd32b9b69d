// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update file as the screen takes it: where the EFI application in the
// delivered buffer starts, and the identity the screen shows for it. Every
// offset read from the file is checked against the buffer before it is
// followed; nothing is kept between calls.
#pragma once

#include "Uefi/UefiBaseType.h"

// What the search for the update reads of a PE/COFF image's headers.
typedef struct {
  UINT32 PeOffset;  // of "PE\0\0", from the image's "MZ"; the subsystem field lies inside the buffer
  UINT16 Machine;
  UINT16 Magic;  // 0x10B PE32, 0x20B PE32+
  UINT16 Subsystem;
} UPDATE_PE_HEADER;

// The first offset >= Start that starts a PE/COFF image ("MZ", e_lfanew to
// "PE\0\0", PE32 or PE32+ magic), every header field read inside the buffer,
// with those fields. FALSE when there is none. Costs one pass over the bytes
// searched, however many candidates they hold.
BOOLEAN FindPeImage(const UINT8 *Data, UINTN Size, UINTN Start, UINTN *Offset, UPDATE_PE_HEADER *Header);

// Looks for the first PE/COFF image (FindPeImage) that is an EFI application
// (subsystem 10). EFI_SUCCESS with *Buffer and *Size narrowed to the image,
// or EFI_NOT_FOUND with both untouched (also for an empty or null buffer).
EFI_STATUS ValidateUpdateImage(VOID **Buffer, UINTN *Size);

// Each text holds at most UPDATE_IDENTITY_CHARACTERS - 1 characters and a terminator.
#define UPDATE_IDENTITY_CHARACTERS 32

// The update's identity as the screen shortens it: each text widened from
// the file's 8-bit characters as signed bytes, ending at its terminator, at
// the image's end or after UPDATE_IDENTITY_CHARACTERS - 1 characters. The
// screen shows each character as ShownCharacter (ShownText.h) gives it.
typedef struct {
  CHAR16 ProductName[UPDATE_IDENTITY_CHARACTERS];
  CHAR16 BiosVersion[UPDATE_IDENTITY_CHARACTERS];
  UINTN BvdtOffset;  // of the "$BVDT$" read, in the image
} UPDATE_IDENTITY;

// From the image's first "$BVDT$", every byte read within the image.
// EFI_NOT_FOUND (Identity untouched) without an image or without a BVDT in it.
EFI_STATUS GetUpdateIdentity(const VOID *Image, UINTN Size, UPDATE_IDENTITY *Identity);
