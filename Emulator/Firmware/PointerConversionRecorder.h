// SPDX-License-Identifier: BSD-2-Clause-Patent
// POINTER_CONVERSION_PROTOCOL that records registrations and withdrawals in
// order, keeps the set of registered addresses, and can convert them as the
// firmware does at the switch to virtual addressing. Its members carry no
// context: they serve the recorder the current platform installed last.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Platform.h"
#include "Core/RecordLog.h"
#include "Protocol/PointerConversion.h"
#include "Uefi/UefiTables.h"

namespace emu {

struct PointerConversionCall {
  bool Register;  // false: withdrawal
  VOID **Address;
  EFI_STATUS Result;
};

class PointerConversionRecorder {
 public:
  PointerConversionRecorder();
  PointerConversionRecorder(const PointerConversionRecorder &) = delete;
  PointerConversionRecorder &operator=(const PointerConversionRecorder &) = delete;

  EFI_STATUS Install(Platform &Machine);
  const std::vector<PointerConversionCall> &Calls() const { return mCalls; }
  const std::vector<VOID **> &Registered() const { return mRegistered; }
  // Adds Offset to every registered pointer variable.
  void ConvertAll(uint64_t Offset);
  POINTER_CONVERSION_PROTOCOL *Protocol() { return &mProtocol; }

 private:
  static EFI_STATUS EFIAPI RegisterPointer(VOID **Address);
  static EFI_STATUS EFIAPI UnregisterPointer(VOID **Address);
  POINTER_CONVERSION_PROTOCOL mProtocol;
  RecordLog<PointerConversionCall> mCalls;
  std::vector<VOID **> mRegistered;
  PeerLink<PointerConversionRecorder> mLink;
};

}  // namespace emu
