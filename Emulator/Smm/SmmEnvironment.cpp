// SPDX-License-Identifier: BSD-2-Clause-Patent
// SMM switch, SMM system table, SMRAM pool and SMM protocol database.
#include "Smm/SmmEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ServiceFaults.h"

namespace emu {

namespace {

SmmEnvironment *sCurrent = nullptr;
const EFI_GUID kNoGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  return SmmEnvironment::Current().AllocatePool(Type, Size, Buffer);
}
EFI_STATUS EFIAPI SmmFreePool(VOID *Buffer) { return SmmEnvironment::Current().FreePool(Buffer); }
EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE,
                                              VOID *Interface) {
  return SmmEnvironment::Current().InstallProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  return SmmEnvironment::Current().LocateProtocol(Protocol, Interface);
}
EFI_STATUS EFIAPI SmmRegisterProtocolNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration) {
  return SmmEnvironment::Current().RegisterNotify(Protocol, Function, Registration);
}

}  // namespace

SmmEnvironment::SmmEnvironment() : mBase2{{InSmmEntry, GetSmstEntry}, this}, mPrevious(sCurrent) {
  std::memset(&mSmst, 0, sizeof(mSmst));
  mSmst.Hdr.Signature = SMM_SMST_SIGNATURE;
  mSmst.Hdr.HeaderSize = sizeof(mSmst);
  mSmst.SmmAllocatePool = SmmAllocatePool;
  mSmst.SmmFreePool = SmmFreePool;
  mSmst.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
  mSmst.SmmLocateProtocol = SmmLocateProtocol;
  mSmst.SmmRegisterProtocolNotify = SmmRegisterProtocolNotify;
  mSmst.NumberOfCpus = 1;
  sCurrent = this;
}

SmmEnvironment::~SmmEnvironment() {
  for (void *P : mPool) {
    std::free(P);
  }
  for (Notification *N : mNotifications) {
    delete N;
  }
  sCurrent = mPrevious;
}

SmmEnvironment &SmmEnvironment::Current() {
  if (sCurrent == nullptr) {
    std::fprintf(stderr, "SMM service called with no emulated SMM environment\n");
    std::abort();
  }
  return *sCurrent;
}

EFI_STATUS SmmEnvironment::Install(EFI_BOOT_SERVICES *BootServices) {
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, &gEfiSmmBase2ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &mBase2.Protocol);
}

EFI_STATUS EFIAPI SmmEnvironment::InSmmEntry(const EFI_SMM_BASE2_PROTOCOL *This, BOOLEAN *InSmram) {
  SmmEnvironment *Self = reinterpret_cast<const Base2Instance *>(This)->Owner;
  Self->mCalls.push_back({"InSmm", kNoGuid});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("InSmm"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  if (InSmram == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *InSmram = Self->mInSmm ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmEnvironment::GetSmstEntry(const EFI_SMM_BASE2_PROTOCOL *This, EFI_SMM_SYSTEM_TABLE2 **Smst) {
  SmmEnvironment *Self = reinterpret_cast<const Base2Instance *>(This)->Owner;
  Self->mCalls.push_back({"GetSmstLocation", kNoGuid});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("GetSmstLocation"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  if (Smst == nullptr) {
    return EFI_INVALID_PARAMETER;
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
  return (size_t)std::count_if(mNotifications.begin(), mNotifications.end(),
                               [&](const Notification *N) { return N->Live && SameGuid(N->Protocol, Protocol); });
}

EFI_STATUS SmmEnvironment::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  mCalls.push_back({"SmmAllocatePool", kNoGuid});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SmmAllocatePool"); Fault != EFI_SUCCESS) {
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
  mPool.push_back(P);
  *Buffer = P;
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::FreePool(VOID *Buffer) {
  mCalls.push_back({"SmmFreePool", kNoGuid});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SmmFreePool"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  auto It = std::find(mPool.begin(), mPool.end(), Buffer);
  if (It == mPool.end()) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(*It);
  mPool.erase(It);
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol, VOID *Interface) {
  mCalls.push_back({"SmmInstallProtocolInterface", *Protocol});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SmmInstallProtocolInterface", Protocol); Fault != EFI_SUCCESS) {
    return Fault;
  }
  EFI_HANDLE New = (EFI_HANDLE)(mNextHandle++);
  if (Handle != nullptr) {
    *Handle = New;
  }
  mInstalled.push_back({*Protocol, Interface, New});
  // Notifications registered while running may unhook others: walk a snapshot.
  std::vector<Notification *> Snapshot = mNotifications;
  for (Notification *N : Snapshot) {
    if (N->Live && SameGuid(N->Protocol, *Protocol)) {
      N->Function(Protocol, Interface, New);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmmEnvironment::InstallSmmProtocol(const EFI_GUID &Protocol, VOID *Interface) {
  EFI_HANDLE Handle = nullptr;
  return InstallProtocol(&Handle, &Protocol, Interface);
}

EFI_STATUS SmmEnvironment::LocateProtocol(const EFI_GUID *Protocol, VOID **Interface) {
  mCalls.push_back({"SmmLocateProtocol", *Protocol});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SmmLocateProtocol", Protocol); Fault != EFI_SUCCESS) {
    *Interface = nullptr;
    return Fault;
  }
  for (const Installed &I : mInstalled) {
    if (SameGuid(I.Protocol, *Protocol)) {
      *Interface = I.Interface;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS SmmEnvironment::RegisterNotify(const EFI_GUID *Protocol, EFI_SMM_NOTIFY_FN Function, VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Function == nullptr) {
    mCalls.push_back({"SmmUnhookProtocolNotify", *Protocol});
    for (Notification *N : mNotifications) {
      if (N == *Registration && N->Live) {
        N->Live = false;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  mCalls.push_back({"SmmRegisterProtocolNotify", *Protocol});
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SmmRegisterProtocolNotify", Protocol); Fault != EFI_SUCCESS) {
    return Fault;
  }
  Notification *N = new Notification{*Protocol, Function, true};
  mNotifications.push_back(N);
  *Registration = N;
  return EFI_SUCCESS;
}

}  // namespace emu
