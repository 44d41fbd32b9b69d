// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMM_COMMUNICATION_PROTOCOL with the SMM lock-box handler behind it. The
// handler keeps a copy of each saved lock box under its GUID, applies updates
// within the saved size, copies a lock box into a caller's buffer or back to
// its saved address (only with LockBoxRestoreInPlace), records attributes and
// answers in the message's ReturnStatus. Every message is kept as received,
// with the size passed to Communicate.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Core/Guid.h"
#include "Guid/LockBox.h"
#include "Protocol/SmmCommunication.h"
#include "Uefi/UefiTables.h"
#include "../Core/RecordLog.h"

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
  EFI_STATUS Install(EFI_BOOT_SERVICES *BootServices);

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

  Instance mInstance;
  bool mAnswering = true;
  std::map<EFI_GUID, LockBox, GuidLess> mBoxes;
  RecordLog<CommunicateRecord> mMessages;
};

}  // namespace emu
