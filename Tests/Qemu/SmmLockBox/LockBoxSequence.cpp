// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box sequence and its lines: "<phase> <step> <status>[ <bytes>]",
// the status as 16 hexadecimal digits, bytes as hexadecimal pairs.
#include "LockBoxSequence.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SmmCommunication.h"
#include "S3BootScript/LockBoxClient.h"

namespace {

// Names no module of the firmware uses.
const EFI_GUID kBox = {0x5D1B0C8E, 0x4F0A, 0x4E21, {0x9C, 0x3B, 0x51, 0x7A, 0x2E, 0x60, 0xD4, 0x11}};
const EFI_GUID kLateBox = {0x5D1B0C8E, 0x4F0A, 0x4E21, {0x9C, 0x3B, 0x51, 0x7A, 0x2E, 0x60, 0xD4, 0x12}};
const EFI_GUID kNoBox = {0x5D1B0C8E, 0x4F0A, 0x4E21, {0x9C, 0x3B, 0x51, 0x7A, 0x2E, 0x60, 0xD4, 0x13}};

const UINTN kBoxSize = 16;

// Where the raw messages lie; EfiMaxMemoryType stands for the stack.
struct MessagePlace {
  const CHAR8 *Name;
  EFI_MEMORY_TYPE Type;
};
const MessagePlace kPlaces[] = {{"stack", EfiMaxMemoryType},
                                {"boot-services-data", EfiBootServicesData},
                                {"runtime-services-data", EfiRuntimeServicesData},
                                {"acpi-nvs", EfiACPIMemoryNVS},
                                {"reserved", EfiReservedMemoryType}};

// Data and restore buffers in runtime-services data, which every handler
// may write; kept from one phase to the next.
struct Buffers {
  UINT8 Data[kBoxSize];
  UINT8 Restored[2 * kBoxSize];
};
Buffers *mBuffers;

struct LineText {
  CHAR8 Text[160];
  UINTN Length;
};

VOID Append(LineText &L, const CHAR8 *Text) {
  for (; *Text != 0 && L.Length + 1 < sizeof(L.Text); Text++) {
    L.Text[L.Length++] = *Text;
  }
  L.Text[L.Length] = 0;
}

VOID AppendHex(LineText &L, UINT64 Value, UINTN Digits) {
  CHAR8 Text[17];
  for (UINTN I = 0; I < Digits; I++) {
    Text[I] = "0123456789ABCDEF"[(Value >> (4 * (Digits - 1 - I))) & 0xF];
  }
  Text[Digits] = 0;
  Append(L, Text);
}

VOID Report(LOCK_BOX_LINE Line, const CHAR8 *Phase, const CHAR8 *Step, EFI_STATUS Status, const UINT8 *Bytes = NULL,
            UINTN Size = 0) {
  LineText L = {{0}, 0};
  Append(L, Phase);
  Append(L, " ");
  Append(L, Step);
  Append(L, " ");
  AppendHex(L, Status, 16);
  if (Bytes != NULL) {
    Append(L, " ");
    for (UINTN I = 0; I < Size; I++) {
      AppendHex(L, Bytes[I], 2);
    }
  }
  Line(L.Text);
}

// One restore of kBox sent raw from a message in memory of Type (the stack
// when Type is EfiMaxMemoryType): Communicate's own status, then the
// handler's ReturnStatus.
VOID RawRestore(LOCK_BOX_LINE Line, const CHAR8 *Phase, const CHAR8 *Where, EFI_MEMORY_TYPE Type) {
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication =
      (EFI_SMM_COMMUNICATION_PROTOCOL *)LocateInterface(&gEfiSmmCommunicationProtocolGuid);
  LOCK_BOX_MESSAGE OnStack;
  LOCK_BOX_MESSAGE *Message = &OnStack;
  EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFFULL;
  BOOLEAN Pages = Type == EfiACPIMemoryNVS || Type == EfiReservedMemoryType;
  if (Pages) {
    if (EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, Type, 1, &Page))) {
      Report(Line, Phase, Where, EFI_OUT_OF_RESOURCES);
      return;
    }
    Message = (LOCK_BOX_MESSAGE *)(UINTN)Page;
  } else if (Type != EfiMaxMemoryType) {
    VOID *Pool = NULL;
    if (EFI_ERROR(gBootServices->AllocatePool(Type, sizeof(*Message), &Pool))) {
      Report(Line, Phase, Where, EFI_OUT_OF_RESOURCES);
      return;
    }
    Message = (LOCK_BOX_MESSAGE *)Pool;
  }
  MemZero(Message, sizeof(*Message));
  GuidCopy(&Message->HeaderGuid, &gLockBoxCommunicationGuid);
  Message->MessageLength = sizeof(LOCK_BOX_PARAMETER_RESTORE);
  Message->Parameter.Header.Command = LOCK_BOX_COMMAND_RESTORE;
  Message->Parameter.Header.DataLength = sizeof(LOCK_BOX_PARAMETER_RESTORE);
  Message->Parameter.Header.ReturnStatus = LOCK_BOX_NO_ANSWER;
  GuidCopy(&Message->Parameter.Restore.Guid, &kBox);
  Message->Parameter.Restore.Buffer = (UINT64)(UINTN)mBuffers->Restored;
  Message->Parameter.Restore.Length = sizeof(mBuffers->Restored);
  UINTN Size = LOCK_BOX_MESSAGE_HEADER_SIZE + sizeof(LOCK_BOX_PARAMETER_RESTORE);
  EFI_STATUS Status =
      Communication == NULL ? EFI_NOT_STARTED : Communication->Communicate(Communication, Message, &Size);
  LineText Step = {{0}, 0};
  Append(Step, "raw-");
  Append(Step, Where);
  Report(Line, Phase, Step.Text, Status);
  Append(Step, "-answer");
  Report(Line, Phase, Step.Text, (EFI_STATUS)Message->Parameter.Header.ReturnStatus);
  if (Pages) {
    gBootServices->FreePages(Page, 1);
  } else if (Type != EfiMaxMemoryType) {
    gBootServices->FreePool(Message);
  }
}

VOID Restores(LOCK_BOX_LINE Line, const CHAR8 *Phase) {
  MemFill(mBuffers->Restored, sizeof(mBuffers->Restored), 0xEE);
  UINTN Length = sizeof(mBuffers->Restored);
  EFI_STATUS Status = LockBoxRestore(&kBox, mBuffers->Restored, &Length);
  Report(Line, Phase, "restore", Status, mBuffers->Restored, Length <= sizeof(mBuffers->Restored) ? Length : 0);
  Length = 4;
  Status = LockBoxRestore(&kBox, mBuffers->Restored, &Length);
  Report(Line, Phase, "restore-small", Status, (const UINT8 *)&Length, 1);
  Length = sizeof(mBuffers->Restored);
  Report(Line, Phase, "restore-unknown", LockBoxRestore(&kNoBox, mBuffers->Restored, &Length));
  // In place: the saved bytes come back over the data buffer.
  MemFill(mBuffers->Data, sizeof(mBuffers->Data), 0x55);
  Status = LockBoxRestore(&kBox, NULL, NULL);
  Report(Line, Phase, "restore-in-place", Status, mBuffers->Data, sizeof(mBuffers->Data));
  for (const MessagePlace &Place : kPlaces) {
    RawRestore(Line, Phase, Place.Name, Place.Type);
  }
}

}  // namespace

VOID RunLockBoxesBeforeLock(LOCK_BOX_LINE Line) {
  const CHAR8 *Phase = "before-lock";
  VOID *Pool = NULL;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiRuntimeServicesData, sizeof(Buffers), &Pool))) {
    Report(Line, Phase, "buffers", EFI_OUT_OF_RESOURCES);
    return;
  }
  mBuffers = (Buffers *)Pool;
  for (UINTN I = 0; I < kBoxSize; I++) {
    mBuffers->Data[I] = (UINT8)(0xA0 + I);
  }
  Report(Line, Phase, "save", LockBoxSave(&kBox, mBuffers->Data, kBoxSize));
  Report(Line, Phase, "save-again", LockBoxSave(&kBox, mBuffers->Data, kBoxSize));
  Report(Line, Phase, "set-attributes", LockBoxSetAttributes(&kBox, LockBoxRestoreInPlace));
  Report(Line, Phase, "set-attributes-unknown", LockBoxSetAttributes(&kNoBox, LockBoxRestoreInPlace));
  const UINT8 Patch[4] = {0x11, 0x22, 0x33, 0x44};
  Report(Line, Phase, "update", LockBoxUpdate(&kBox, 4, Patch, sizeof(Patch)));
  Report(Line, Phase, "update-past-end", LockBoxUpdate(&kBox, kBoxSize - 2, Patch, sizeof(Patch)));
  Report(Line, Phase, "update-unknown", LockBoxUpdate(&kNoBox, 0, Patch, sizeof(Patch)));
  Restores(Line, Phase);
}

VOID RunLockBoxesAfterLock(LOCK_BOX_LINE Line) {
  const CHAR8 *Phase = "after-lock";
  if (mBuffers == NULL) {
    Report(Line, Phase, "buffers", EFI_NOT_READY);
    return;
  }
  Report(Line, Phase, "save", LockBoxSave(&kLateBox, mBuffers->Data, kBoxSize));
  Report(Line, Phase, "save-again", LockBoxSave(&kBox, mBuffers->Data, kBoxSize));
  Report(Line, Phase, "set-attributes", LockBoxSetAttributes(&kBox, 0));
  const UINT8 Patch[4] = {0x99, 0x88, 0x77, 0x66};
  Report(Line, Phase, "update", LockBoxUpdate(&kBox, 0, Patch, sizeof(Patch)));
  Restores(Line, Phase);
}
