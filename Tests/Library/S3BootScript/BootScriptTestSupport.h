// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared steps of the boot-script tests: the records as other modules find
// them (their addresses in PCD), the table as bytes, and entries of a given
// size.
#pragma once

#include <cstring>
#include <vector>

#include "Guid/BootScript.h"
#include "PlatformTestMachine.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "S3BootScript/S3BootScript.h"

namespace bootscripttest {

// The shared record, published in PCD BootScriptStateToken; null while there is none.
inline BOOT_SCRIPT_STATE *SharedRecord(platformtest::PlatformTestMachine &T) {
  return (BOOT_SCRIPT_STATE *)(uintptr_t)T.Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
}

// The SMM copy's record, published in PCD SmmBootScriptStateToken; null while there is none.
inline BOOT_SCRIPT_STATE *SmmRecord(platformtest::PlatformTestMachine &T) {
  return (BOOT_SCRIPT_STATE *)(uintptr_t)T.Peers->Pcd.Number(gBootScriptTokenSpaceGuid, SmmBootScriptStateToken);
}

// The record entries go to: the SMM record once it has taken over (marked
// SmmCopy), the shared one before.
inline BOOT_SCRIPT_STATE *Recording(platformtest::PlatformTestMachine &T) {
  BOOT_SCRIPT_STATE *Smm = SmmRecord(T);
  return Smm != nullptr && Smm->SmmCopy ? Smm : SharedRecord(T);
}

inline uint8_t *TableBytes(platformtest::PlatformTestMachine &T) {
  return (uint8_t *)(uintptr_t)Recording(T)->ScriptBase;
}

inline uint32_t HeaderTotal(platformtest::PlatformTestMachine &T) {
  uint32_t Total;
  std::memcpy(&Total, TableBytes(T) + OFFSET_OF(BOOT_SCRIPT_TABLE_HEADER, TableLength), sizeof(Total));
  return Total;
}

// DXE SMM ready-to-lock notifications armed by modules: all but the one the
// platform arms to lock SMM.
inline size_t ModuleNotifications(platformtest::PlatformTestMachine &T) {
  return T.Machine.Protocols().NotifyRegistrations(gEfiDxeSmmReadyToLockProtocolGuid) -
         T.Peers->LockBoxes.PlatformNotifications();
}

// One 32-bit register write: the 23-byte entry the flash probe records.
inline EFI_STATUS RecordRegister(UINT64 Address, UINT32 Value) { return RecordMemWrite(2, Address, 1, &Value); }

// A byte-wide entry of exactly Length bytes (19 to 255).
inline EFI_STATUS RecordEntryOfLength(UINTN Length, UINT8 Fill = 0x3C) {
  std::vector<UINT8> Data(Length - sizeof(BOOT_SCRIPT_MEM_WRITE), Fill);
  return RecordMemWrite(0, 0xFED00000, Data.size(), Data.data());
}

// The events open on the platform, in creation order.
inline std::vector<EFI_EVENT> OpenEvents(platformtest::PlatformTestMachine &T) {
  std::vector<EFI_EVENT> Out;
  for (const emu::EventInfo &E : T.Machine.Events().OpenEvents()) {
    Out.push_back(E.Event);
  }
  return Out;
}

// BootScriptStartup; the event it left open (the ready-to-lock notification), or null.
inline EFI_EVENT StartupNotification(platformtest::PlatformTestMachine &T, EFI_STATUS *Status = nullptr) {
  size_t Before = OpenEvents(T).size();
  EFI_STATUS Result = BootScriptStartup(nullptr, T.Machine.SystemTable());
  if (Status != nullptr) {
    *Status = Result;
  }
  std::vector<EFI_EVENT> After = OpenEvents(T);
  return After.size() > Before ? After.back() : nullptr;
}

}  // namespace bootscripttest
