// SPDX-License-Identifier: BSD-2-Clause-Patent
// SMM as code sees it: EFI_SMM_BASE2_PROTOCOL (installed in the boot-services
// database) with a switch for "running in SMM", and an SMM system table with
// its own pool and protocol database. Installing an SMM protocol runs the SMM
// notifications registered for it; a registration can be unhooked with a null
// function, as the PI interface allows. SMST members carry no context: they
// serve the environment the current platform installed last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Guid.h"
#include "Core/Platform.h"
#include "Core/RecordLog.h"
#include "Pi/SmmSystemTable.h"
#include "Protocol/SmmBase2.h"

namespace emu {

struct SmmCall {
  std::string Member;
  EFI_GUID Protocol;
};

class SmmEnvironment {
 public:
  SmmEnvironment();
  ~SmmEnvironment();
  SmmEnvironment(const SmmEnvironment &) = delete;
  SmmEnvironment &operator=(const SmmEnvironment &) = delete;

  // Installs EFI_SMM_BASE2_PROTOCOL in Machine, whose SMST members then reach this environment.
  EFI_STATUS Install(Platform &Machine);

  void SetInSmm(bool InSmm) { mInSmm = InSmm; }
  bool InSmm() const { return mInSmm; }
  void SetSmstAvailable(bool Available) { mSmstAvailable = Available; }
  // SmmAllocatePool fails while set.
  void SetPoolExhausted(bool Exhausted) { mPoolExhausted = Exhausted; }

  EFI_SMM_SYSTEM_TABLE2 *Smst() { return &mSmst; }
  EFI_SMM_BASE2_PROTOCOL *Base2() { return &mBase2.Protocol; }

  // Installs an interface in the SMM database (a new handle each time) and runs the notifications for it.
  EFI_STATUS InstallSmmProtocol(const EFI_GUID &Protocol, VOID *Interface);
  // Live notification registrations for the protocol.
  size_t Notifications(const EFI_GUID &Protocol) const;
  const std::vector<SmmCall> &Calls() const { return mCalls; }
  size_t CallCount(const std::string &Member) const;
  // SMRAM pool still allocated.
  size_t PoolInUse() const { return mPool.size(); }

  // SMST members.
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS FreePool(VOID *Buffer);
  EFI_STATUS InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS RegisterNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration);

 private:
  struct Base2Instance {
    EFI_SMM_BASE2_PROTOCOL Protocol;
    SmmEnvironment *Owner;
  };
  struct Installed {
    EFI_GUID Protocol;
    VOID *Interface;
    EFI_HANDLE Handle;
  };
  struct Notification {
    EFI_GUID Protocol;
    EFI_SMM_NOTIFY_FN Function;
    bool Live;
  };
  // Every member starts so: the call is recorded, then the fault hook may answer for it.
  EFI_STATUS Enter(const char *Member, const EFI_GUID *Protocol);
  // A Base2 member's start: the environment behind This, Enter, and the out-pointer must be given.
  static EFI_STATUS EnterBase2(const EFI_SMM_BASE2_PROTOCOL *This, const char *Member, const void *Out,
                               SmmEnvironment **Self);
  static EFI_STATUS EFIAPI InSmmEntry(const EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram);
  static EFI_STATUS EFIAPI GetSmstEntry(const EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst);

  Base2Instance mBase2;
  EFI_SMM_SYSTEM_TABLE2 mSmst;
  bool mInSmm = false;
  bool mSmstAvailable = true;
  bool mPoolExhausted = false;
  std::vector<void *> mPool;
  std::vector<Installed> mInstalled;
  std::vector<Notification *> mNotifications;
  RecordLog<SmmCall> mCalls;
  uintptr_t mNextHandle = 0x5300;
  PeerLink<SmmEnvironment> mLink;
};

}  // namespace emu
