// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_RUNTIME_SERVICES of the emulated platform: the variable services and a
// recorded ResetSystem; the clock, capsule and address-map members are not
// emulated and return EFI_UNSUPPORTED.
#include "Core/Platform.h"

namespace emu {

namespace {

// Routes runtime service calls to the emulated platform through Platform::Current(), because the
// UEFI signatures carry no context pointer. The three variable members first ask the fault hook,
// which counts the call and may answer with an injected error, and only then reach the variable
// store. ResetSystem records its arguments without asking the hook. The other members ignore their
// arguments and touch no state, so a current platform matters only to the variable members and
// ResetSystem.
Platform &P() { return Platform::Current(); }

EFI_STATUS EFIAPI GetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetTime(EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *, BOOLEAN *, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                              UINTN *DataSize, VOID *Data) {
  // Passing VendorGuid lets a fault limited to one GUID hit only that vendor's variables. On a
  // fault the store is not reached, so the caller's buffers stay as they were.
  EFI_STATUS Fault = P().Faults().Check("GetVariable", VendorGuid);
  return Fault != EFI_SUCCESS ? Fault : P().Variables().Get(VariableName, VendorGuid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  // No GUID is passed here, so a fault rule limited to a GUID never matches this service.
  EFI_STATUS Fault = P().Faults().Check("GetNextVariableName");
  return Fault != EFI_SUCCESS ? Fault : P().Variables().GetNextName(VariableNameSize, VariableName, VendorGuid);
}
EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  EFI_STATUS Fault = P().Faults().Check("SetVariable", VendorGuid);
  return Fault != EFI_SUCCESS ? Fault : P().Variables().Set(VariableName, VendorGuid, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *) { return EFI_UNSUPPORTED; }
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN, VOID *) {
  // Control returns to the caller, unlike on real firmware, so code after a reset request keeps
  // running. The reset data and its size are dropped.
  P().Variables().ResetCalls().push_back({ResetType, ResetStatus});
}
EFI_STATUS EFIAPI UpdateCapsule(VOID **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryCapsuleCapabilities(VOID **, UINTN, UINT64 *, EFI_RESET_TYPE *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryVariableInfo(UINT32, UINT64 *, UINT64 *, UINT64 *) { return EFI_UNSUPPORTED; }

}  // namespace

// Only the function pointers are assigned; the table header is left as the caller set it.
void FillRuntimeServices(EFI_RUNTIME_SERVICES &T) {
  T.GetTime = GetTime;
  T.SetTime = SetTime;
  T.GetWakeupTime = GetWakeupTime;
  T.SetWakeupTime = SetWakeupTime;
  T.SetVirtualAddressMap = SetVirtualAddressMap;
  T.ConvertPointer = ConvertPointer;
  T.GetVariable = GetVariable;
  T.GetNextVariableName = GetNextVariableName;
  T.SetVariable = SetVariable;
  T.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  T.ResetSystem = ResetSystem;
  T.UpdateCapsule = UpdateCapsule;
  T.QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  T.QueryVariableInfo = QueryVariableInfo;
}

}  // namespace emu
