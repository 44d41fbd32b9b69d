// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_COMMUNICATION_PROTOCOL with the SMM lock-box handler behind it. The
// handler keeps a copy of each saved lock box under its GUID, applies updates
// within the saved size, copies a lock box into a caller's buffer or back to
// its saved address (only with LockBoxRestoreInPlace), records attributes and
// answers in the message's ReturnStatus. Every message is kept as received,
// with the size passed to Communicate.
//
// SMM locks as on OVMF's SMM build (measured with the lock-box test driver,
// Tests/Qemu/SmmLockBox): at the platform's own DXE SMM ready-to-lock
// notification, at TPL_CALLBACK and armed before any driver loads. From then
// on a caller outside SMM has its message refused by Communicate itself
// (EFI_ACCESS_DENIED, ReturnStatus untouched) when it lies on the stack or in
// boot-services memory (runtime-services data, ACPI NVS and reserved memory
// are taken), and the handler answers EFI_ACCESS_DENIED to save, update, set
// attributes and a restore in place; a restore into a buffer is answered.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Core/Guid.h"
#include "Core/RecordLog.h"
#include "Guid/LockBox.h"
#include "Protocol/SmmCommunication.h"
#include "Uefi/UefiTables.h"

namespace emu {

struct LockBox {
  std::vector<uint8_t> Bytes;
  uint64_t Address;  // where it was saved from
  uint64_t Attributes;
};

struct CommunicateRecord {
  std::vector<uint8_t> Message;  // as received, before the handler answered
  UINTN Size;                    // the size passed to Communicate
  EFI_STATUS Answer;             // what the handler put in ReturnStatus (when it answered)
};

class LockBoxHandler {
 public:
  LockBoxHandler();
  // The protocol, and the platform's notification that locks SMM.
  EFI_STATUS Install(EFI_BOOT_SERVICES *BootServices);

  void Lock() { mLocked = true; }
  bool Locked() const { return mLocked; }
  // The DXE SMM ready-to-lock notifications the platform armed itself (0 or 1).
  size_t PlatformNotifications() const { return mLockRegistration != nullptr ? 1 : 0; }

  // A handler that does not answer leaves ReturnStatus as the caller set it.
  void SetAnswering(bool Answering) { mAnswering = Answering; }

  const LockBox *Find(const EFI_GUID &Guid) const;
  size_t Count() const { return mBoxes.size(); }
  const std::vector<CommunicateRecord> &Messages() const { return mMessages; }
  void ClearMessages() { mMessages.clear(); }

  // What S3 resume does: every lock box with LockBoxRestoreInPlace back at its address.
  void RestoreAllInPlace();

  EFI_SMM_COMMUNICATION_PROTOCOL *Protocol() { return &mInstance.Protocol; }

 private:
  struct Instance {
    EFI_SMM_COMMUNICATION_PROTOCOL Protocol;
    LockBoxHandler *Owner;
  };
  static EFI_STATUS EFIAPI CommunicateEntry(const EFI_SMM_COMMUNICATION_PROTOCOL *This, VOID *CommBuffer,
                                            UINTN *CommSize);
  EFI_STATUS Communicate(VOID *CommBuffer, UINTN *CommSize);
  EFI_STATUS Handle(LOCK_BOX_MESSAGE &Message);
  static VOID EFIAPI OnReadyToLock(EFI_EVENT Event, VOID *Context);
  // Whether the lock applies to this caller and this message.
  bool Refused(const VOID *CommBuffer, UINTN CommSize) const;
  bool LockedForCaller() const;

  Instance mInstance;
  bool mAnswering = true;
  bool mLocked = false;
  EFI_BOOT_SERVICES *mBootServices = nullptr;
  VOID *mLockRegistration = nullptr;
  std::map<EFI_GUID, LockBox, GuidLess> mBoxes;
  RecordLog<CommunicateRecord> mMessages;
};

}  // namespace emu
