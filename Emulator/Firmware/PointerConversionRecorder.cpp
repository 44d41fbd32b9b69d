// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recording pointer-conversion protocol.
#include "Firmware/PointerConversionRecorder.h"

#include <algorithm>

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"

namespace emu {

namespace {
// Keeps a list of registered pointer addresses next to a log of the calls that changed or tried to
// change it. The protocol's static entry points find their recorder through the current platform,
// so Install must link it before they are called. Both entry points consult the fault injector
// first, then update the list, then log the result. ConvertAll walks the list and shifts the
// pointers stored at those addresses.
PointerConversionRecorder &Serving() {
  return Platform::CurrentPeer<PointerConversionRecorder>("pointer conversion called with no emulated recorder");
}
}  // namespace

PointerConversionRecorder::PointerConversionRecorder()
    : mProtocol{nullptr, nullptr, RegisterPointer, UnregisterPointer}, mLink(*this) {}

EFI_STATUS PointerConversionRecorder::Install(Platform &Machine) {
  mLink.To(Machine);
  // A null handle asks the firmware to create a new one.
  EFI_HANDLE Handle = nullptr;
  return Machine.BootServices()->InstallProtocolInterface(&Handle, &gPointerConversionProtocolGuid,
                                                          EFI_NATIVE_INTERFACE, &mProtocol);
}

EFI_STATUS EFIAPI PointerConversionRecorder::RegisterPointer(VOID **Address) {
  PointerConversionRecorder &Self = Serving();
  // An injected fault leaves both the list and the log untouched.
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("RegisterPointer"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  if (Address == nullptr) {
    // Refusing duplicates keeps an address in the list once, so ConvertAll shifts its pointer once
    // per run.
    Result = EFI_INVALID_PARAMETER;
  } else if (std::find(Self.mRegistered.begin(), Self.mRegistered.end(), Address) != Self.mRegistered.end()) {
    Result = EFI_ALREADY_STARTED;
  } else {
    Self.mRegistered.push_back(Address);
  }
  // Refused registrations are logged too, with their error.
  Self.mCalls.push_back({true, Address, Result});
  return Result;
}

EFI_STATUS EFIAPI PointerConversionRecorder::UnregisterPointer(VOID **Address) {
  PointerConversionRecorder &Self = Serving();
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("UnregisterPointer"); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // Null is never registered, so withdrawing it gives EFI_NOT_FOUND.
  auto It = std::find(Self.mRegistered.begin(), Self.mRegistered.end(), Address);
  EFI_STATUS Result = It == Self.mRegistered.end() ? EFI_NOT_FOUND : EFI_SUCCESS;
  if (It != Self.mRegistered.end()) {
    Self.mRegistered.erase(It);
  }
  Self.mCalls.push_back({false, Address, Result});
  return Result;
}

// Changes the registered variables in place, so they must still exist: one holding 0x1000 with
// Offset 0x5000 ends up as 0x6000. The list is kept, so a second run adds its offset on top.
void PointerConversionRecorder::ConvertAll(uint64_t Offset) {
  for (VOID **Address : mRegistered) {
    *Address = (VOID *)((uintptr_t)*Address + Offset);
  }
}

}  // namespace emu
