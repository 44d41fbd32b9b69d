// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_COMMUNICATION_PROTOCOL: hands a message to an SMM handler chosen by
// the GUID at the head of the message.
#pragma once

#include "Uefi/UefiBaseType.h"

typedef struct {
  EFI_GUID HeaderGuid;
  UINTN MessageLength;
  UINT8 Data[1];
} EFI_SMM_COMMUNICATE_HEADER;
static_assert(OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, MessageLength) == 16, "MessageLength");
static_assert(OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) == 24, "Data");

typedef struct EFI_SMM_COMMUNICATION_PROTOCOL {
  EFI_STATUS(EFIAPI *Communicate)(const struct EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer, UINTN *CommSize);
} EFI_SMM_COMMUNICATION_PROTOCOL;
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == 8, "EFI_SMM_COMMUNICATION_PROTOCOL");

inline constexpr EFI_GUID gEfiSmmCommunicationProtocolGuid = {
    0xC68ED8E2, 0x9DC6, 0x4CBD, {0x9D, 0x94, 0xDB, 0x65, 0xAC, 0xC5, 0xC3, 0x32}};
