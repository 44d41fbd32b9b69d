// SPDX-License-Identifier: BSD-2-Clause-Patent
// DXE services and HOB list configuration tables.
#include "Firmware/DxeServicesTable.h"

#include <cstring>

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"

namespace emu {

namespace {

// Every member the driver does not use: a pointer to a function that refuses.
EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }
}  // namespace

DxeServicesTable::DxeServicesTable() : mLink(*this) {
  // Treats everything after the header as an array of pointers, so each slot holds a callable
  // function. This relies on those members all being pointer-sized.
  VOID **Members = reinterpret_cast<VOID **>(&mTable.AddMemorySpace);
  size_t Count = (sizeof(mTable) - sizeof(mTable.Hdr)) / sizeof(VOID *);
  for (size_t I = 0; I < Count; I++) {
    Members[I] = reinterpret_cast<VOID *>(&Unsupported);
  }
  mTable.Hdr.Signature = DXE_SERVICES_SIGNATURE;
  // Major version in the upper 16 bits and minor in the lower: 1.70 is 0x00010046.
  mTable.Hdr.Revision = (1U << 16) | 70U;
  mTable.Hdr.HeaderSize = sizeof(mTable);
  // Must follow the loop, which would overwrite it.
  mTable.SetMemorySpaceAttributes = SetMemorySpaceAttributes;
}

// The firmware is given the address of mTable itself, so this object must outlive its use.
EFI_STATUS DxeServicesTable::Install(Platform &Machine) {
  mLink.To(Machine);
  return Machine.BootServices()->InstallConfigurationTable(&gEfiDxeServicesTableGuid, &mTable);
}

EFI_STATUS EFIAPI DxeServicesTable::SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS Base, UINT64 Length,
                                                             UINT64 Attributes) {
  DxeServicesTable &Self = Platform::CurrentPeer<DxeServicesTable>("DXE services called with no emulated table");
  // An injected fault returns before the call is logged, whereas a call answered with an error set
  // through SetAnswer is logged.
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("SetMemorySpaceAttributes"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  Self.mCalls.push_back({Base, Length, Attributes});
  return Self.mAnswer;
}

EFI_STATUS HobList::Install(EFI_BOOT_SERVICES *BootServices) {
  // The end-of-list HOB: type 0xFFFF, length 8.
  const UINT16 End[4] = {0xFFFF, 8, 0, 0};
  // Four 16-bit values fill the 8 bytes of mHobs exactly. The copy goes to a member because the
  // installed table points at it after this returns.
  std::memcpy(mHobs, End, sizeof(End));
  return BootServices->InstallConfigurationTable(&gEfiHobListGuid, mHobs);
}

}  // namespace emu
