// SPDX-License-Identifier: BSD-2-Clause-Patent
// SMM switch, SMM system table, SMRAM pool and SMM protocol database.
#include "Smm/SmmEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"

namespace emu {

namespace {

// Emulates the SMM services a driver reaches through EFI_SMM_BASE2_PROTOCOL. That protocol's
// members find their environment from the protocol pointer, while the system table's members go
// through Smm() to the current platform's environment. Services record the call and ask for an
// injected failure through Enter, then work on shared lists of pool blocks, installed protocols
// and notifications. Installing a protocol calls the live notifications for its GUID before it
// returns.
const EFI_GUID kNoGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The SMST members carry no context: they serve the environment the current platform installed last.
SmmEnvironment &Smm() {
  return Platform::CurrentPeer<SmmEnvironment>("SMM service called with no emulated SMM environment");
}

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  return Smm().AllocatePool(Type, Size, Buffer);
}
EFI_STATUS EFIAPI SmmFreePool(VOID *Buffer) { return Smm().FreePool(Buffer); }
EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE,
                                              VOID *Interface) {
  return Smm().InstallProtocol(Handle, Protocol, Interface);
}
// The unnamed argument, the registration, is ignored: the lookup goes by GUID alone.
EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  return Smm().LocateProtocol(Protocol, Interface);
}
EFI_STATUS EFIAPI SmmRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration) {
  return Smm().RegisterNotify(Protocol, Function, Registration);
}

}  // namespace

SmmEnvironment::SmmEnvironment() : mBase2{{InSmmEntry, GetSmstEntry}, this}, mLink(*this) {
  // Members not assigned below stay null.
  std::memset(&mSmst, 0, sizeof(mSmst));
  mSmst.Hdr.Signature = SMM_SMST_SIGNATURE;
  mSmst.Hdr.HeaderSize = sizeof(mSmst);
  mSmst.SmmAllocatePool = SmmAllocatePool;
  mSmst.SmmFreePool = SmmFreePool;
  mSmst.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
  mSmst.SmmLocateProtocol = SmmLocateProtocol;
  mSmst.SmmRegisterProtocolNotify = SmmRegisterProtocolNotify;
  mSmst.NumberOfCpus = 1;
}

// Releases pool blocks the driver never freed, and all notification records, since unhooking one
// only marks it.
SmmEnvironment::~SmmEnvironment() {
  for (void *P : mPool) {
    std::free(P);
  }
  for (Notification *N : mNotifications) {
    delete N;
  }
}

EFI_STATUS SmmEnvironment::Install(Platform &Machine) {
  // Linked first, so code that reacts to the new protocol can already be served.
  mLink.To(Machine);
  EFI_HANDLE Handle = nullptr;
  return Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiSmmBase2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                          &mBase2.Protocol);
}

// Records the call before asking for a failure, so a call that is made to fail still counts.
// Members without a protocol argument are recorded with kNoGuid.
EFI_STATUS SmmEnvironment::Enter(const char *Member, const EFI_GUID *Protocol) {
  mCalls.push_back({Member, Protocol != nullptr ? *Protocol : kNoGuid});
  return ServiceFaults::CheckCurrent(Member, Protocol);
}

// Shared start of both Base2 members. The cast relies on the protocol being the first member of
// Base2Instance. Self is set even on failure, and an injected failure takes precedence over the
// check for a null output pointer.
EFI_STATUS SmmEnvironment::EnterBase2(const EFI_SMM_BASE2_PROTOCOL *This, const char *Member, const void *Out,
                                      SmmEnvironment **Self) {
  *Self = reinterpret_cast<const Base2Instance *>(This)->Owner;
  if (EFI_STATUS Fault = (*Self)->Enter(Member, nullptr); Fault != EFI_SUCCESS) {
    return Fault;
  }
  return Out == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::InSmmEntry(const EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram) {
  SmmEnvironment *Self;
  if (EFI_STATUS Status = EnterBase2(This, "InSmm", InSmram, &Self); Status != EFI_SUCCESS) {
    return Status;
  }
  *InSmram = Self->mInSmm ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::GetSmstEntry(const EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst) {
  SmmEnvironment *Self;
  if (EFI_STATUS Status = EnterBase2(This, "GetSmstLocation", Smst, &Self); Status != EFI_SUCCESS) {
    return Status;
  }
  // Outside SMM the table is not reachable.
  if (!Self->mInSmm || !Self->mSmstAvailable) {
    return EFI_UNSUPPORTED;
  }
  *Smst = &Self->mSmst;
  return EFI_SUCCESS;
}

size_t SmmEnvironment::CallCount(const std::string &Member) const {
  return (size_t)std::count_if(mCalls.begin(), mCalls.end(), [&](const SmmCall &C) { return C.Member == Member; });
}

size_t SmmEnvironment::Notifications(const EFI_GUID &Protocol) const {
  // Unhooked records stay in the list, so its length is not the answer; only live ones count.
  return (size_t)std::count_if(mNotifications.begin(), mNotifications.end(),
                               [&](const Notification *N) { return N->Live && SameGuid(N->Protocol, Protocol); });
}

// Type has no effect: whatever memory type is asked for, the block comes from the host heap.
EFI_STATUS SmmEnvironment::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (EFI_STATUS Fault = Enter("SmmAllocatePool", nullptr); Fault != EFI_SUCCESS) {
    return Fault;
  }
  if (Buffer == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (mPoolExhausted) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *P = std::malloc(Size);
  std::memset(P, 0xAF, Size);  // SMRAM pool is not zeroed
  // The list lets FreePool recognise its own blocks and the destructor release the leftovers.
  mPool.push_back(P);
  *Buffer = P;
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::FreePool(VOID *Buffer) {
  if (EFI_STATUS Fault = Enter("SmmFreePool", nullptr); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // Just the blocks handed out and not yet freed are listed, so a foreign pointer or a second free
  // gets an error and never reaches std::free.
  auto It = std::find(mPool.begin(), mPool.end(), Buffer);
  if (It == mPool.end()) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(*It);
  mPool.erase(It);
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface) {
  if (EFI_STATUS Fault = Enter("SmmInstallProtocolInterface", Protocol); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // Handles are counter values, not addresses. Each install takes a new one, and a handle passed
  // in is overwritten, not extended.
  EFI_HANDLE New = (EFI_HANDLE)(mNextHandle++);
  if (Handle != nullptr) {
    *Handle = New;
  }
  // Listed before the notifications run, so a notified function can already locate the protocol.
  mInstalled.push_back({*Protocol, Interface, New});
  // Notifications registered while running may unhook others: walk a snapshot.
  std::vector<Notification *> Snapshot = mNotifications;
  // A function that registers another notification changes mNotifications, not this copy, so the
  // newcomer is not called for this install. Live is tested at each step, so one unhooked by an
  // earlier function is skipped; its record still exists, which keeps the pointer valid.
  for (Notification *N : Snapshot) {
    if (N->Live && SameGuid(N->Protocol, *Protocol)) {
      N->Function(Protocol, Interface, New);
    }
  }
  return EFI_SUCCESS;
}

// The platform's own way in. It takes the same path as a driver's call, so it is recorded and can
// meet an injected failure too.
EFI_STATUS SmmEnvironment::InstallSmmProtocol(const EFI_GUID &Protocol, VOID *Interface) {
  EFI_HANDLE Handle = nullptr;
  return InstallProtocol(&Handle, &Protocol, Interface);
}

EFI_STATUS SmmEnvironment::LocateProtocol(const EFI_GUID *Protocol, VOID **Interface) {
  if (EFI_STATUS Fault = Enter("SmmLocateProtocol", Protocol); Fault != EFI_SUCCESS) {
    *Interface = nullptr;
    return Fault;
  }
  // The oldest install wins: if one GUID was installed with interface A and then B, the lookup
  // gives A.
  for (const Installed &I : mInstalled) {
    if (SameGuid(I.Protocol, *Protocol)) {
      *Interface = I.Interface;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

// Does two jobs: with a function it registers a notification, and with a null function it unhooks
// the one that *Registration names.
EFI_STATUS SmmEnvironment::RegisterNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Function == nullptr) {
    // Recorded under a name of its own and without Enter, so injected failures do not apply to
    // unhooking.
    mCalls.push_back({"SmmUnhookProtocolNotify", *Protocol});
    for (Notification *N : mNotifications) {
      // The caller's value is only compared, never dereferenced, so an unknown one simply ends in
      // EFI_NOT_FOUND, as does unhooking twice.
      if (N == *Registration && N->Live) {
        // Marked instead of deleted, because InstallProtocol may be walking a snapshot that still
        // points to this record.
        N->Live = false;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  if (EFI_STATUS Fault = Enter("SmmRegisterProtocolNotify", Protocol); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // Protocols installed earlier do not trigger the function; it is called for later installs only.
  // The record's address serves as the registration value for unhooking.
  Notification *N = new Notification{*Protocol, Function, true};
  mNotifications.push_back(N);
  *Registration = N;
  return EFI_SUCCESS;
}

}  // namespace emu
