// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads back what the driver published: the TSC configuration table and the
// boot-script table through its PCD record.
#include "PlatformReport.h"

#include <cstring>

#include "BootScript/BootScriptReader.h"
#include "Core/Guid.h"
#include "Guid/BootScript.h"
#include "Guid/TscFrequency.h"
#include "Platforms/PlatformPeers.h"

// Turns what the driver left in the platform into report text without changing it. The frequency
// is found by GUID in the configuration table; the boot script is reached in two hops, from a PCD
// number to a state record and from there to the table it describes. Both addresses are used
// directly as host pointers, so the memory behind them must still be allocated. Each missing link
// ends the report early with its own wording, which callers print, search or compare.
std::string TscFrequencyReport(emu::Platform &Machine) {
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
    if (emu::SameGuid(St->ConfigurationTable[I].VendorGuid, gTscFrequencyTableGuid)) {
      UINT64 Hz = 0;
      std::memcpy(&Hz, St->ConfigurationTable[I].VendorTable, sizeof(Hz));
      return "TSC frequency: " + std::to_string(Hz) + " Hz (configuration table)";
    }
  }
  // DegradationReport looks for the word "none" in this text, so a new wording must keep it or
  // that check stops working.
  return "TSC frequency: none published";
}

std::string BootScriptReport(emu::Platform &Machine, const std::string &When) {
  std::string Text = "boot script " + When + ":\n";
  auto Peers = emu::PlatformPeers::Of(Machine);
  // Absent peers and an unset PCD number both end up as 0. Past the next test Peers is therefore
  // known to be non-null, and the lock-box part below relies on that.
  uint64_t Record = Peers ? Peers->Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken) : 0;
  if (Record == 0) {
    return Text + "  no record published\n";
  }
  BOOT_SCRIPT_STATE State;
  // The record is copied out, so the rest of the report works on one consistent view of its
  // fields.
  std::memcpy(&State, (const void *)(uintptr_t)Record, sizeof(State));
  if (State.ScriptBase == 0) {
    return Text + "  no table yet\n";
  }
  // Before the lock there is no terminator; afterwards it follows ScriptLength.
  uint64_t Size = (uint64_t)State.ScriptLength + (State.Locked ? sizeof(BOOT_SCRIPT_TERMINATE) : 0);
  emu::BootScriptTable Table = emu::DecodeBootScript((const uint8_t *)(uintptr_t)State.ScriptBase, Size);
  for (const emu::BootScriptEntry &E : Table.Entries) {
    Text += "  " + emu::FormatBootScriptEntry(E) + "\n";
  }
  Text += State.Locked ? "  (closed and locked, " : "  (open, ";
  Text += std::to_string(State.ScriptLength) + " bytes recorded in " + std::to_string(State.ScriptPages) + " pages)\n";
  if (State.Locked) {
    Text += "  lock boxes:";
    const std::pair<const char *, const EFI_GUID *> Boxes[] = {
        {"script", &gScriptLockBoxGuid}, {"copy", &gScriptCopyLockBoxGuid}, {"address", &gScriptAddressLockBoxGuid}};
    for (const auto &[Name, Guid] : Boxes) {
      const emu::LockBox *Box = Peers->LockBoxes.Find(*Guid);
      Text += std::string(" ") + Name + " ";
      Text += Box == nullptr ? "not saved" : std::to_string(Box->Bytes.size()) + " bytes";
      if (Box != nullptr && (Box->Attributes & LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0) {
        Text += " (restore in place)";
      }
      // The box named "address" closes the line and the others are followed by a comma, so it has
      // to stay last in Boxes.
      Text += Name == std::string("address") ? "\n" : ",";
    }
  }
  return Text;
}
