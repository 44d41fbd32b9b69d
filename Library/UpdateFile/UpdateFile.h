// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update file as the screen takes it: where the EFI application in the
// delivered buffer starts, and the identity the screen shows for it. Every
// offset read from the file is checked against the buffer before it is
// followed; nothing is kept between calls.
#pragma once

#include "Uefi/UefiBaseType.h"

// Looks for the first offset that starts a PE/COFF EFI application ("MZ",
// e_lfanew to "PE\0\0", PE32 or PE32+ magic, subsystem 10), every header field
// inside the buffer. EFI_SUCCESS with *Buffer and *Size narrowed to the image,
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
} UPDATE_IDENTITY;

// From the image's first "$BVDT$", every byte read within the image.
// EFI_NOT_FOUND (Identity untouched) without an image or without a BVDT in it.
EFI_STATUS GetUpdateIdentity(const VOID *Image, UINTN Size, UPDATE_IDENTITY *Identity);
