// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box service behind SMM Communication.
#include "Smm/LockBoxHandler.h"

#include <cstring>

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Smm/SmmEnvironment.h"

namespace emu {

// Serves lock-box messages sent through the SMM communication protocol. A call enters at a static
// function that finds its handler from the protocol pointer; Communicate then records and checks
// the message, and Handle carries out the command on the boxes, keyed by GUID. A malformed message
// fails the call itself, while the outcome of a command travels in ReturnStatus and the call
// succeeds. Boxes own copies of the saved bytes, so later changes to the source memory reach them
// only through an update.
LockBoxHandler::LockBoxHandler() : mInstance{{CommunicateEntry}, this} {}

EFI_STATUS LockBoxHandler::Install(EFI_BOOT_SERVICES *BootServices) {
  mBootServices = BootServices;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->InstallProtocolInterface(&Handle, &gEfiSmmCommunicationProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, &mInstance.Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_EVENT Event = nullptr;
  Status = BootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToLock, this, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BootServices->RegisterProtocolNotify(&gEfiDxeSmmReadyToLockProtocolGuid, Event, &mLockRegistration);
}

VOID EFIAPI LockBoxHandler::OnReadyToLock(EFI_EVENT, VOID *Context) {
  LockBoxHandler *Self = static_cast<LockBoxHandler *>(Context);
  VOID *Interface = nullptr;
  if (Self->mBootServices->LocateProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, nullptr, &Interface) == EFI_SUCCESS) {
    Self->Lock();
  }
}

bool LockBoxHandler::LockedForCaller() const {
  // Code running in SMM reaches the lock boxes directly on a real platform;
  // the lock is for callers outside.
  const SmmEnvironment *Smm = Platform::Exists() ? Platform::Current().Find<SmmEnvironment>() : nullptr;
  return mLocked && (Smm == nullptr || !Smm->InSmm());
}

bool LockBoxHandler::Refused(const VOID *CommBuffer, UINTN CommSize) const {
  if (!LockedForCaller()) {
    return false;
  }
  std::optional<Allocation> Block =
      Platform::Exists() ? Platform::Current().Memory().Find(CommBuffer) : std::optional<Allocation>();
  if (!Block || (Block->Type != EfiRuntimeServicesData && Block->Type != EfiACPIMemoryNVS &&
                 Block->Type != EfiReservedMemoryType)) {
    return true;
  }
  return (uint64_t)(uintptr_t)CommBuffer + CommSize > Block->Address + Block->Size;
}

// Map nodes do not move, so the pointer stays valid when other boxes are saved, and later updates
// show through it.
const LockBox *LockBoxHandler::Find(const EFI_GUID &Guid) const {
  auto It = mBoxes.find(Guid);
  return It == mBoxes.end() ? nullptr : &It->second;
}

void LockBoxHandler::RestoreAllInPlace() {
  for (auto &[Guid, Box] : mBoxes) {
    // A new box has no attributes, so it is skipped here until a set-attributes command has marked
    // it.
    if ((Box.Attributes & LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0 && Box.Address != 0) {
      std::memcpy((void *)(uintptr_t)Box.Address, Box.Bytes.data(), Box.Bytes.size());
    }
  }
}

EFI_STATUS EFIAPI LockBoxHandler::CommunicateEntry(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer,
                                                   UINTN *CommSize) {
  // An injected failure is the transport's: the message never reaches the handler.
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("Communicate"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // Protocol is the first member of Instance, so the protocol's address is also that of the
  // Instance holding Owner.
  return reinterpret_cast<const Instance *>(This)->Owner->Communicate(CommBuffer, CommSize);
}

EFI_STATUS LockBoxHandler::Communicate(VOID *CommBuffer, UINTN *CommSize) {
  if (CommBuffer == nullptr || CommSize == nullptr || *CommSize < LOCK_BOX_MESSAGE_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *Raw = static_cast<const uint8_t *>(CommBuffer);
  UINTN Kept = *CommSize < sizeof(LOCK_BOX_MESSAGE) ? *CommSize : sizeof(LOCK_BOX_MESSAGE);
  mMessages.push_back({std::vector<uint8_t>(Raw, Raw + Kept), *CommSize, 0});
  if (Refused(CommBuffer, *CommSize)) {
    return EFI_ACCESS_DENIED;
  }

  LOCK_BOX_MESSAGE Message{};
  std::memcpy(&Message, CommBuffer, Kept);
  if (!SameGuid(Message.HeaderGuid, gLockBoxCommunicationGuid)) {
    return EFI_NOT_FOUND;  // no handler for this message
  }
  if (Message.MessageLength + LOCK_BOX_MESSAGE_HEADER_SIZE > *CommSize ||
      Message.MessageLength < sizeof(LOCK_BOX_PARAMETER_HEADER) ||
      Message.Parameter.Header.DataLength != Message.MessageLength) {
    return EFI_INVALID_PARAMETER;
  }
  if (!mAnswering) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Answer = Handle(Message);
  Message.Parameter.Header.ReturnStatus = Answer;
  mMessages.back().Answer = Answer;
  std::memcpy(CommBuffer, &Message, Kept);
  return EFI_SUCCESS;
}

EFI_STATUS LockBoxHandler::Handle(LOCK_BOX_MESSAGE &Message) {
  UINT32 Command = Message.Parameter.Header.Command;
  static const UINT64 Needed[] = {0, sizeof(LOCK_BOX_PARAMETER_SAVE), sizeof(LOCK_BOX_PARAMETER_UPDATE),
                                  sizeof(LOCK_BOX_PARAMETER_RESTORE), sizeof(LOCK_BOX_PARAMETER_SET_ATTRIBUTES)};
  if (Command < LOCK_BOX_COMMAND_SAVE || Command > LOCK_BOX_COMMAND_SET_ATTRIBUTES ||
      Message.MessageLength != Needed[Command]) {
    return EFI_INVALID_PARAMETER;
  }
  if (LockedForCaller() && (Command != LOCK_BOX_COMMAND_RESTORE || Message.Parameter.Restore.Buffer == 0)) {
    return EFI_ACCESS_DENIED;
  }
  const EFI_GUID &Guid = Message.Parameter.Save.Guid;
  auto It = mBoxes.find(Guid);
  switch (Command) {
    case LOCK_BOX_COMMAND_SAVE: {
      const LOCK_BOX_PARAMETER_SAVE &P = Message.Parameter.Save;
      if (P.Buffer == 0 || P.Length == 0) {
        return EFI_INVALID_PARAMETER;
      }
      if (It != mBoxes.end()) {
        return EFI_ALREADY_STARTED;
      }
      const uint8_t *From = (const uint8_t *)(uintptr_t)P.Buffer;
      mBoxes[Guid] = LockBox{std::vector<uint8_t>(From, From + P.Length), P.Buffer, 0};
      return EFI_SUCCESS;
    }
    case LOCK_BOX_COMMAND_UPDATE: {
      const LOCK_BOX_PARAMETER_UPDATE &P = Message.Parameter.Update;
      if (It == mBoxes.end()) {
        return EFI_NOT_FOUND;
      }
      if (P.Buffer == 0 || P.Length == 0) {
        return EFI_INVALID_PARAMETER;
      }
      std::vector<uint8_t> &Bytes = It->second.Bytes;
      if (P.Offset > Bytes.size() || P.Length > Bytes.size() - P.Offset) {
        return EFI_BUFFER_TOO_SMALL;  // a lock box keeps its saved size
      }
      std::memcpy(Bytes.data() + P.Offset, (const void *)(uintptr_t)P.Buffer, P.Length);
      return EFI_SUCCESS;
    }
    case LOCK_BOX_COMMAND_RESTORE: {
      LOCK_BOX_PARAMETER_RESTORE &P = Message.Parameter.Restore;
      if (It == mBoxes.end()) {
        return EFI_NOT_FOUND;
      }
      const LockBox &Box = It->second;
      if (P.Buffer == 0) {
        if ((Box.Attributes & LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) == 0) {
          return EFI_WRITE_PROTECTED;
        }
        std::memcpy((void *)(uintptr_t)Box.Address, Box.Bytes.data(), Box.Bytes.size());
        return EFI_SUCCESS;
      }
      if (P.Length < Box.Bytes.size()) {
        P.Length = Box.Bytes.size();
        return EFI_BUFFER_TOO_SMALL;
      }
      std::memcpy((void *)(uintptr_t)P.Buffer, Box.Bytes.data(), Box.Bytes.size());
      P.Length = Box.Bytes.size();
      return EFI_SUCCESS;
    }
    default: {
      const LOCK_BOX_PARAMETER_SET_ATTRIBUTES &P = Message.Parameter.SetAttributes;
      if (It == mBoxes.end()) {
        return EFI_NOT_FOUND;
      }
      if ((P.Attributes & ~LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0) {
        return EFI_INVALID_PARAMETER;
      }
      It->second.Attributes = P.Attributes;
      return EFI_SUCCESS;
    }
  }
}

}  // namespace emu
