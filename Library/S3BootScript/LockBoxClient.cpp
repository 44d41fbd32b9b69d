// SPDX-License-Identifier: BSD-2-Clause-Patent
// Lock-box messages through SMM Communication, built in a local buffer and
// sent from a runtime-services-data copy.
#include "LockBoxClient.h"
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Protocol/SmmCommunication.h"

// Each command fills its own fields of a zeroed message and hands it here:
// the argument check, the protocol lookup, the header and the send are the
// same for all. ArgumentsValid covers the command's own fields; a null name
// is refused for every command.
static EFI_STATUS SendMessage(BOOLEAN ArgumentsValid, const EFI_GUID *Guid, UINT32 Command, UINT32 BlockSize,
                              LOCK_BOX_MESSAGE *Message) {
  if (!ArgumentsValid || Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, NULL, &Interface))) {
    return EFI_NOT_STARTED;
  }
  EFI_SMM_COMMUNICATION_PROTOCOL *Communication = (EFI_SMM_COMMUNICATION_PROTOCOL *)Interface;
  GuidCopy(&Message->HeaderGuid, &gLockBoxCommunicationGuid);
  Message->MessageLength = BlockSize;
  Message->Parameter.Header.Command = Command;
  Message->Parameter.Header.DataLength = BlockSize;
  Message->Parameter.Header.ReturnStatus = LOCK_BOX_NO_ANSWER;
  // Every block has the lock box's name at the same place.
  GuidCopy(&Message->Parameter.Save.Guid, Guid);
  UINTN Size = LOCK_BOX_MESSAGE_HEADER_SIZE + BlockSize;
  // Once SMM is locked, OVMF's Communicate refuses a message on the stack or
  // in boot-services pool (EFI_ACCESS_DENIED) and takes one in runtime-services
  // data (measured with the lock-box test driver on its SMM build).
  VOID *Sent = NULL;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiRuntimeServicesData, sizeof(*Message), &Sent)) || Sent == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(Sent, Message, sizeof(*Message));
  // The handler's answer is in the message; the transport's status adds nothing.
  Communication->Communicate(Communication, Sent, &Size);
  MemCopy(Message, Sent, sizeof(*Message));
  gBootServices->FreePool(Sent);
  return (EFI_STATUS)Message->Parameter.Header.ReturnStatus;
}

EFI_STATUS LockBoxSave(const EFI_GUID *Guid, const VOID *Buffer, UINTN Length) {
  LOCK_BOX_MESSAGE Message;
  MemZero(&Message, sizeof(Message));
  Message.Parameter.Save.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Save.Length = Length;
  return SendMessage(Buffer != NULL && Length != 0, Guid, LOCK_BOX_COMMAND_SAVE, sizeof(LOCK_BOX_PARAMETER_SAVE),
                     &Message);
}

EFI_STATUS LockBoxUpdate(const EFI_GUID *Guid, UINTN Offset, const VOID *Buffer, UINTN Length) {
  LOCK_BOX_MESSAGE Message;
  MemZero(&Message, sizeof(Message));
  Message.Parameter.Update.Offset = Offset;
  Message.Parameter.Update.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Update.Length = Length;
  return SendMessage(Buffer != NULL && Length != 0, Guid, LOCK_BOX_COMMAND_UPDATE, sizeof(LOCK_BOX_PARAMETER_UPDATE),
                     &Message);
}

EFI_STATUS LockBoxRestore(const EFI_GUID *Guid, VOID *Buffer, UINTN *Length) {
  LOCK_BOX_MESSAGE Message;
  MemZero(&Message, sizeof(Message));
  Message.Parameter.Restore.Buffer = (UINT64)(UINTN)Buffer;
  Message.Parameter.Restore.Length = Length == NULL ? 0 : *Length;
  EFI_STATUS Status = SendMessage((Buffer == NULL) == (Length == NULL), Guid, LOCK_BOX_COMMAND_RESTORE,
                                  sizeof(LOCK_BOX_PARAMETER_RESTORE), &Message);
  // Unchanged when nothing was sent; the handler's answer otherwise.
  if (Length != NULL) {
    *Length = Message.Parameter.Restore.Length;
  }
  return Status;
}

EFI_STATUS LockBoxSetAttributes(const EFI_GUID *Guid, UINT64 Attributes) {
  LOCK_BOX_MESSAGE Message;
  MemZero(&Message, sizeof(Message));
  Message.Parameter.SetAttributes.Attributes = Attributes;
  return SendMessage((Attributes & ~LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) == 0, Guid, LOCK_BOX_COMMAND_SET_ATTRIBUTES,
                     sizeof(LOCK_BOX_PARAMETER_SET_ATTRIBUTES), &Message);
}
