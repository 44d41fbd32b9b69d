// SPDX-License-Identifier: BSD-2-Clause-Patent
// DXE services and HOB list configuration tables.
#include "Firmware/DxeServicesTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ServiceFaults.h"

namespace emu {

namespace {
DxeServicesTable *sCurrent = nullptr;

// Every member the driver does not use: a pointer to a function that refuses.
EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }
}  // namespace

DxeServicesTable::DxeServicesTable() : mPrevious(sCurrent) {
  VOID **Members = reinterpret_cast<VOID **>(&mTable.AddMemorySpace);
  size_t Count = (sizeof(mTable) - sizeof(mTable.Hdr)) / sizeof(VOID *);
  for (size_t I = 0; I < Count; I++) {
    Members[I] = reinterpret_cast<VOID *>(&Unsupported);
  }
  mTable.Hdr.Signature = DXE_SERVICES_SIGNATURE;
  mTable.Hdr.Revision = (1U << 16) | 70U;
  mTable.Hdr.HeaderSize = sizeof(mTable);
  mTable.SetMemorySpaceAttributes = SetMemorySpaceAttributes;
  sCurrent = this;
}

DxeServicesTable::~DxeServicesTable() { sCurrent = mPrevious; }

EFI_STATUS DxeServicesTable::Install(EFI_BOOT_SERVICES *BootServices) {
  return BootServices->InstallConfigurationTable(&gEfiDxeServicesTableGuid, &mTable);
}

EFI_STATUS EFIAPI DxeServicesTable::SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS Base, UINT64 Length,
                                                             UINT64 Attributes) {
  if (sCurrent == nullptr) {
    std::fprintf(stderr, "DXE services called with no emulated table\n");
    std::abort();
  }
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SetMemorySpaceAttributes"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  sCurrent->mCalls.push_back({Base, Length, Attributes});
  return sCurrent->mAnswer;
}

EFI_STATUS HobList::Install(EFI_BOOT_SERVICES *BootServices) {
  // The end-of-list HOB: type 0xFFFF, length 8.
  const UINT16 End[4] = {0xFFFF, 8, 0, 0};
  std::memcpy(mHobs, End, sizeof(End));
  return BootServices->InstallConfigurationTable(&gEfiHobListGuid, mHobs);
}

}  // namespace emu
