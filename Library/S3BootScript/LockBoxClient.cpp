// SPDX-License-Identifier: BSD-2-Clause-Patent
// Lock-box messages through SMM Communication, built in a local buffer.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "LockBox.h"
#include "Protocol/SmmCommunication.h"

static EFI_SMM_COMMUNICATION_PROTOCOL *LocateSmmCommunication(VOID) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, NULL, &Interface))) {
    return NULL;
  }
  return (EFI_SMM_COMMUNICATION_PROTOCOL *)Interface;
}

static VOID PrepareMessage(LOCK_BOX_MESSAGE *Message, UINT32 Command, UINT32 BlockSize, const EFI_GUID *Guid) {
  MemZero(Message, sizeof(*Message));
  GuidCopy(&Message->HeaderGuid, &gLockBoxCommunicationGuid);
  Message->MessageLength = BlockSize;
  Message->Parameter.Header.Command = Command;
  Message->Parameter.Header.DataLength = BlockSize;
  Message->Parameter.Header.ReturnStatus = LOCK_BOX_NO_ANSWER;
  // Every block has the lock box's name at the same place.
  GuidCopy(&Message->Parameter.Save.Guid, Guid);
}

static EFI_STATUS SendMessage(EFI_SMM_COMMUNICATION_PROTOCOL *Communication, LOCK_BOX_MESSAGE *Message) {
  UINTN Size = LOCK_BOX_MESSAGE_HEADER_SIZE + Message->MessageLength;
  // The handler's answer is in the message; the transport's status adds nothing.
  Communication->Communicate(Communication, Message, &Size);
  return (EFI_STATUS)Message->Parameter.Header.ReturnStatus;
}

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length) {
  if (Guid == NULL || Buffer == NULL || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication = LocateSmmCommunication();
  if (Communication == NULL) {
    return EFI_NOT_STARTED;
  }
  LOCK_BOX_MESSAGE Message;
  PrepareMessage(&Message, LOCK_BOX_COMMAND_SAVE, sizeof(LOCK_BOX_PARAMETER_SAVE), Guid);
  Message.Parameter.Save.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Save.Length = Length;
  return SendMessage(Communication, &Message);
}

EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length) {
  if (Guid == NULL || Buffer == NULL || Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication = LocateSmmCommunication();
  if (Communication == NULL) {
    return EFI_NOT_STARTED;
  }
  LOCK_BOX_MESSAGE Message;
  PrepareMessage(&Message, LOCK_BOX_COMMAND_UPDATE, sizeof(LOCK_BOX_PARAMETER_UPDATE), Guid);
  Message.Parameter.Update.Offset = Offset;
  Message.Parameter.Update.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Update.Length = Length;
  return SendMessage(Communication, &Message);
}

EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length) {
  if (Guid == NULL || (Buffer == NULL) != (Length == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication = LocateSmmCommunication();
  if (Communication == NULL) {
    return EFI_NOT_STARTED;
  }
  LOCK_BOX_MESSAGE Message;
  PrepareMessage(&Message, LOCK_BOX_COMMAND_RESTORE, sizeof(LOCK_BOX_PARAMETER_RESTORE), Guid);
  Message.Parameter.Restore.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Restore.Length = Length == NULL ? 0 : *Length;
  EFI_STATUS Status = SendMessage(Communication, &Message);
  if (Length != NULL) {
    *Length = Message.Parameter.Restore.Length;
  }
  return Status;
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes) {
  if (Guid == NULL || (Attributes & ~LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication = LocateSmmCommunication();
  if (Communication == NULL) {
    return EFI_NOT_STARTED;
  }
  LOCK_BOX_MESSAGE Message;
  PrepareMessage(&Message, LOCK_BOX_COMMAND_SET_ATTRIBUTES, sizeof(LOCK_BOX_PARAMETER_SET_ATTRIBUTES), Guid);
  Message.Parameter.SetAttributes.Attributes = Attributes;
  return SendMessage(Communication, &Message);
}
