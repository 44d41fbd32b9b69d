// SPDX-License-Identifier: BSD-2-Clause-Patent
// The DXE services table as a configuration table, with
// SetMemorySpaceAttributes recording its calls (and answering with a status a
// test chooses). The other members answer EFI_UNSUPPORTED. The members carry
// no context: they serve the table the current platform installed last.
#pragma once

#include <vector>

#include "Core/Platform.h"
#include "Core/RecordLog.h"
#include "Pi/DxeServices.h"

namespace emu {

struct MemorySpaceAttributesCall {
  EFI_PHYSICAL_ADDRESS Base;
  UINT64 Length;
  UINT64 Attributes;
};

class DxeServicesTable {
 public:
  DxeServicesTable();
  DxeServicesTable(const DxeServicesTable &) = delete;
  DxeServicesTable &operator=(const DxeServicesTable &) = delete;

  EFI_STATUS Install(Platform &Machine);
  void SetAnswer(EFI_STATUS Status) { mAnswer = Status; }
  const std::vector<MemorySpaceAttributesCall> &Calls() const { return mCalls; }
  EFI_DXE_SERVICES *Table() { return &mTable; }

 private:
  static EFI_STATUS EFIAPI SetMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS Base, UINT64 Length, UINT64 Attributes);
  EFI_DXE_SERVICES mTable;
  EFI_STATUS mAnswer = EFI_SUCCESS;
  RecordLog<MemorySpaceAttributesCall> mCalls;
  PeerLink<DxeServicesTable> mLink;
};

// A HOB list holding only its end, as a configuration table.
class HobList {
 public:
  EFI_STATUS Install(EFI_BOOT_SERVICES *BootServices);
  const VOID *First() const { return mHobs; }

 private:
  alignas(8) UINT8 mHobs[8] = {};
};

}  // namespace emu
