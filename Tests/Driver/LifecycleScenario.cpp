// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's life under test: load, use, unload, then the invariants.
#include "LifecycleScenario.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include "BootScript/BootScriptReader.h"
#include "Core/Guid.h"
#include "Core/StatusText.h"
#include "Guid/BootScript.h"
#include "Guid/TscFrequency.h"
#include "Hii/HiiDatabaseModel.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Spi/FlashHardware.h"
#include "UnloadedImage.h"

namespace robustness {

namespace {

// Runs a driver through load, use and unload on a fresh emulated platform, and reports what went
// wrong as lines of text instead of stopping at the first problem. RunLifecycle takes a
// CaptureState snapshot before faults are armed and another after they are cleared, with the
// protocol and leftover checks in between. CaptureState reduces the platform to keyed strings,
// counts and boot-script lines, so that snapshots of separate platforms can be compared.
// Unexpected and StateDifferences then hold one run's allocations and final snapshot against those
// of sound runs.
bool ProtocolPresent(emu::Platform &Machine) {
  return Machine.Protocols().InterfaceCount(gFlashUpdateScreenProtocolGuid) != 0;
}

// After an unload (or a failed load) nothing may still point into the image,
// and no event was closed that was not open.
void CheckNothingLeftBehind(emu::Platform &Machine, std::vector<std::string> &Violations) {
  for (const std::string &Pointer : emu::PointersIntoUnloadedImage(Machine)) {
    Violations.push_back(Pointer);
  }
  // However many bad closes were recorded, they add one line.
  if (!Machine.Events().BadCloses().empty()) {
    Violations.push_back("an event was closed twice or never existed");
  }
}

// Bytes come out in memory order, so the 32-bit value 0x12345678 reads "78563412" on a
// little-endian machine. The buffer holds two digits and the terminating null.
std::string Hex(const void *Data, size_t Size) {
  std::string Text;
  char Byte[3];
  for (size_t I = 0; I < Size; I++) {
    std::snprintf(Byte, sizeof(Byte), "%02X", static_cast<const uint8_t *>(Data)[I]);
    Text += Byte;
  }
  return Text;
}

std::string Utf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) {
    Out += C < 0x80 ? std::string(1, (char)C) : "\\u" + Hex(&C, 2);
  }
  return Out;
}

// The registers the driver programs at load, which the boot script restores.
constexpr uint32_t kProgrammedSpiRegisters[] = {0x94, 0x98, 0x9C, 0xC4, 0xC8};

// Follows PCD value to record to table, checking each address against the allocated memory before
// reading through it. A zero address at either hop means there is no script and is not a finding;
// a bad address is recorded as an inconsistency.
void CaptureBootScript(emu::Platform &Machine, emu::PlatformPeers &Peers, PlatformState &State) {
  uint64_t Record = Peers.Pcd.Has(gBootScriptTokenSpaceGuid, BootScriptStateToken)
                        ? Peers.Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken)
                        : 0;
  if (Record == 0) {
    return;
  }
  if (!Machine.Memory().Find((const void *)(uintptr_t)Record)) {
    State.Inconsistent.push_back("the boot-script record named by the PCD is not allocated memory");
    return;
  }
  BOOT_SCRIPT_STATE Script;
  std::memcpy(&Script, (const void *)(uintptr_t)Record, sizeof(Script));
  if (Script.ScriptBase == 0) {
    return;
  }
  auto Pages = Machine.Memory().Find((const void *)(uintptr_t)Script.ScriptBase);
  // ScriptLength leaves the terminator out, so its size is added once the table is locked. With a
  // 13-byte header, six 23-byte entries and a 3-byte terminator, that is 151 bytes while open and
  // 154 when locked.
  uint64_t Size = (uint64_t)Script.ScriptLength + (Script.Locked ? sizeof(BOOT_SCRIPT_TERMINATE) : 0);
  if (!Pages || Script.ScriptBase + Size > Pages->Address + Pages->Size) {
    State.Inconsistent.push_back("the boot-script table lies outside allocated memory");
    return;
  }
  emu::BootScriptTable Table = emu::DecodeBootScript((const uint8_t *)(uintptr_t)Script.ScriptBase, Size);
  // Until the lock closes it, the table has no terminator yet.
  bool OpenTable = !Script.Locked && Table.Problem.rfind("no terminator", 0) == 0;
  // A decoding problem does not end the capture: the entries that were decoded are still listed
  // and compared with the registers below.
  if (!Table.Problem.empty() && !OpenTable) {
    State.Inconsistent.push_back("boot script: " + Table.Problem);
  }
  auto Hardware = emu::FlashHardware::Of(Machine);
  std::map<uint64_t, uint8_t> Restored;  // what resume writes last, per byte
  for (const emu::BootScriptEntry &Entry : Table.Entries) {
    // The header's total length grows with every entry, and offsets move when one is missing:
    // the entries themselves are compared.
    std::string Text = emu::FormatBootScriptEntry(Entry);
    // Cutting the text at "opcode" drops what precedes it. The formatter must keep that word in
    // every entry but the header, since substr throws when find returns npos.
    State.BootScript.push_back(Entry.OpCode == BOOT_SCRIPT_TABLE_OPCODE ? "header" : Text.substr(Text.find("opcode")));
    for (size_t I = 0; I < Entry.Data.size(); I++) {
      // Later entries overwrite earlier ones at the same address, so table order matters here.
      // Four data bytes at address X fill X to X+3.
      Restored[Entry.Address + I] = Entry.Data[I];
    }
  }
  if (!Hardware) {
    return;
  }
  for (uint32_t Offset : kProgrammedSpiRegisters) {
    for (uint32_t I = 0; I < 4; I++) {
      // Comparing byte by byte allows for entries that cover only part of a register. Bytes the
      // script does not write are skipped, not reported.
      auto It = Restored.find(Hardware->SpiBase() + Offset + I);
      if (It != Restored.end() && It->second != Hardware->Controller().Register8(Offset + I)) {
        char Text[96];
        std::snprintf(Text, sizeof(Text), "the boot script restores SPI register byte 0x%X as 0x%02X, it holds 0x%02X",
                      Offset + I, It->second, Hardware->Controller().Register8(Offset + I));
        State.Inconsistent.push_back(Text);
      }
    }
  }
}

}  // namespace

PlatformState CaptureState(emu::Platform &Machine) {
  PlatformState State;
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
    const EFI_CONFIGURATION_TABLE &Entry = St->ConfigurationTable[I];
    std::string Key = "configuration table " + emu::GuidText(Entry.VendorGuid);
    // The TSC table's contents are the frequency; the others are the platform's own.
    State.Items[Key] = emu::SameGuid(Entry.VendorGuid, gTscFrequencyTableGuid) && Entry.VendorTable != nullptr
                           ? "frequency " + std::to_string(*static_cast<const UINT64 *>(Entry.VendorTable))
                           : "present";
  }
  std::set<std::string> Guids;
  for (EFI_HANDLE Handle : Machine.Protocols().Handles()) {
    for (const EFI_GUID &Guid : Machine.Protocols().ProtocolsOn(Handle)) {
      Guids.insert(emu::GuidText(Guid));
      // This counts instances, not kinds: the same protocol on two handles gives 2.
      State.Counts["protocol " + emu::GuidText(Guid)]++;
    }
  }
  State.Counts["open events"] = Machine.Events().OpenEvents().size();
  if (emu::HiiDatabase *Hii = Machine.Find<emu::HiiDatabase>()) {
    std::map<std::string, int> Seen;
    for (const emu::HiiPackageList *List : Hii->Lists()) {
      std::string Name = "HII list " + emu::GuidText(List->Guid);
      // Lists sharing a GUID are told apart by their position among them: the first gets #0, the
      // second #1. Without the index, their strings would overwrite each other in Items.
      int Index = Seen[Name]++;
      State.Counts[Name]++;
      for (const emu::HiiStringPackage &Package : List->StringPackages) {
        for (const auto &[Id, Text] : Package.Strings) {
          State.Items[Name + "#" + std::to_string(Index) + " " + Package.Language + " string " + std::to_string(Id)] =
              emu::HiiTextAsUtf8(Text);
        }
      }
    }
  }
  // The zeroed buffer is an empty name, which starts the enumeration. Each call replaces Name and
  // Vendor with the variable found, and both are the starting point of the next call, so nothing
  // in the loop may change them.
  std::vector<CHAR16> Name(emu::VariableStore::kMaxNameLength + 1, 0);
  EFI_GUID Vendor{};
  for (;;) {
    // The size is passed by pointer and may come back changed, so the full capacity is set again
    // for each call.
    UINTN Size = Name.size() * sizeof(CHAR16);
    if (Machine.Variables().GetNextName(&Size, Name.data(), &Vendor) != EFI_SUCCESS) {
      break;
    }
    // Construction stops at the first null, so the tail of a longer earlier name still in the
    // buffer is not picked up.
    std::u16string Text(reinterpret_cast<const char16_t *>(Name.data()));
    auto Value = Machine.Variables().Find(Text, Vendor);
    // Attributes 7 with the bytes 01 00 are stored as "7:0100", so a change in either one shows as
    // a difference.
    State.Items["variable " + emu::GuidText(Vendor) + " " + Utf8(Text)] =
        std::to_string(Value->Attributes) + ":" + Hex(Value->Data.data(), Value->Data.size());
  }
  if (auto Peers = emu::PlatformPeers::Of(Machine)) {
    for (const EFI_GUID &Space : Peers->Pcd.Spaces()) {
      bool BootScriptSpace = emu::SameGuid(Space, gBootScriptTokenSpaceGuid);
      for (UINTN Token : Peers->Pcd.Tokens(Space)) {
        std::vector<uint8_t> Bytes = Peers->Pcd.Bytes(Space, Token);
        // The boot-script record tokens hold addresses: only whether one is published compares.
        bool Zero = std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t B) { return B == 0; });
        State.Items["PCD " + emu::GuidText(Space) + " " + std::to_string(Token)] =
            BootScriptSpace ? (Zero ? "none" : "an address") : Hex(Bytes.data(), Bytes.size());
      }
    }
    State.Counts["lock boxes"] = Peers->LockBoxes.Count();
    State.Counts["SMRAM pool"] = Peers->Smm.PoolInUse();
    State.Counts["pointer-conversion registrations"] = Peers->PointerConversion.Registered().size();
    CaptureBootScript(Machine, *Peers, State);
  }
  if (auto Hardware = emu::FlashHardware::Of(Machine)) {
    for (uint32_t Offset : kProgrammedSpiRegisters) {
      uint32_t Value = Hardware->Controller().Register32(Offset);
      // The key holds the offset in decimal: 0x94 becomes "SPI register 148". StateDifferences
      // recognises these items by the "SPI register" prefix, so the two must change together.
      State.Items["SPI register " + std::to_string(Offset)] = Hex(&Value, sizeof(Value));
    }
  }
  return State;
}

// A null handle asks the database for a new one. The interface is a static byte, so its address
// stays valid after this function returns.
void SignalReadyToLock(emu::Platform &Machine) {
  static const UINT8 kNoInterface = 0;
  EFI_HANDLE Handle = nullptr;
  Machine.Protocols().Install(&Handle, &gEfiDxeSmmReadyToLockProtocolGuid, EFI_NATIVE_INTERFACE,
                              const_cast<UINT8 *>(&kNoInterface));
}

Outcome RunLifecycle(const Injector &Inject, const WhileLoaded &Use, const emu::LoadOptions &Options) {
  Outcome Result;
  emu::Platform Machine;
  emu::SetUpDefaultPlatform(Machine);
  // Result is declared before Machine and so destroyed after it, which keeps the captured
  // reference valid for as long as the platform can call the handler.
  Machine.SetProblemHandler([&Result](const std::string &Message) { Result.Violations.push_back(Message); });
  // The baseline is taken before Inject runs, so no injected fault can affect it.
  Result.Before = CaptureState(Machine);
  if (Inject) {
    Inject(Machine);
  }
  emu::LoadResult Load = Machine.Images().LoadDriver(FUS_DRIVER_MODULE_PATH, Options);
  Result.Load = Load.Status;
  // EFI_ERROR is false for warning codes, so a load that ends with a warning counts as loaded and
  // is unloaded below.
  Result.Loaded = !EFI_ERROR(Load.Status);
  if (Result.Loaded) {
    if (!ProtocolPresent(Machine)) {
      Result.Violations.push_back("loaded, but FLASH_UPDATE_SCREEN_PROTOCOL is not installed");
    }
    if (Use) {
      Use(Machine, Result.Violations);
    }
    Result.Unload = Machine.Images().UnloadDriver(Load.ImageHandle);
    // An unload either completes or leaves a working driver in place.
    if (Result.Unload == EFI_SUCCESS && ProtocolPresent(Machine)) {
      Result.Violations.push_back("unloaded, but FLASH_UPDATE_SCREEN_PROTOCOL is still installed");
    }
    if (Result.Unload != EFI_SUCCESS && !ProtocolPresent(Machine)) {
      Result.Violations.push_back("unload failed with " + emu::StatusText(Result.Unload) + " but the protocol is gone");
    }
  } else if (ProtocolPresent(Machine)) {
    Result.Violations.push_back("load failed with " + emu::StatusText(Load.Status) + " but the protocol is installed");
  }
  // After a refused unload the image is still in place and pointers into it are legitimate, so the
  // check is skipped.
  if (!Result.Loaded || Result.Unload == EFI_SUCCESS) {
    CheckNothingLeftBehind(Machine, Result.LeftBehind);
  }
  // Faults still armed at this point could otherwise disturb the capture that follows.
  Machine.Faults().Clear();
  Machine.Memory().ClearFaults();
  Result.After = CaptureState(Machine);
  Result.Left = Machine.Memory().Leaks();
  for (const std::string &Service : emu::ServiceFaults::Services()) {
    Result.ServiceCalls.emplace_back(Service, Machine.Faults().Calls(Service));
  }
  Result.AllocationAttempts = Machine.Memory().Attempts(emu::AllocationCounter::Any);
  return Result;
}

std::vector<std::string> Unexpected(const std::vector<emu::Allocation> &Left,
                                    const std::vector<emu::Allocation> &Published) {
  // Works as a multiset subtraction keyed by kind, size and type; addresses and sequence numbers
  // are left out because they can differ between runs. If Published has two equal allocations and
  // Left has three, the third is reported.
  std::map<std::tuple<int, uint64_t, int>, int> Budget;
  for (const emu::Allocation &A : Published) {
    Budget[{(int)A.Kind, A.Size, (int)A.Type}]++;
  }
  std::vector<std::string> Extra;
  for (const emu::Allocation &A : Left) {
    // A combination missing from Published is created here with a budget of 0, so it is reported
    // at once.
    int &Remaining = Budget[{(int)A.Kind, A.Size, (int)A.Type}];
    if (Remaining > 0) {
      Remaining--;
    } else {
      Extra.push_back(std::string(A.Kind == emu::AllocationKind::Pool ? "pool" : "pages") + " of " +
                      std::to_string(A.Size) + " bytes, type " + std::to_string((int)A.Type) + ", allocation #" +
                      std::to_string(A.Sequence));
    }
  }
  return Extra;
}

std::vector<std::string> StateDifferences(const PlatformState &Before, const std::vector<const PlatformState *> &Sound,
                                          const PlatformState &Run) {
  std::vector<std::string> Found = Run.Inconsistent;
  const std::string Absent = "(absent)";
  // A missing item compares as the text "(absent)", so an item that vanished or appeared is judged
  // like a changed value.
  auto Value = [&](const PlatformState &State, const std::string &Key) {
    auto It = State.Items.find(Key);
    return It == State.Items.end() ? Absent : It->second;
  };
  auto Count = [](const PlatformState &State, const std::string &Key) -> uint64_t {
    auto It = State.Counts.find(Key);
    return It == State.Counts.end() ? 0 : It->second;
  };
  std::vector<const PlatformState *> Accepted = {&Before};
  Accepted.insert(Accepted.end(), Sound.begin(), Sound.end());
  std::set<std::string> Keys;
  std::set<std::string> Counted;
  for (const PlatformState *State : Accepted) {
    for (const auto &Entry : State->Items) {
      Keys.insert(Entry.first);
    }
    for (const auto &Entry : State->Counts) {
      Counted.insert(Entry.first);
    }
  }
  // The run's own keys join the set so that items it added are examined too; the accepted states
  // supply those it lost.
  for (const auto &Entry : Run.Items) {
    Keys.insert(Entry.first);
  }
  for (const auto &Entry : Run.Counts) {
    Counted.insert(Entry.first);
  }
  // The registers hold the programming of the last candidate probed: they compare
  // with a sound life's when detection ended on the same token.
  const std::string Remembered = "PCD " + emu::GuidText(emu::PcdDatabase::kDefaultSpace) + " 171";
  std::vector<const PlatformState *> SameDetection = {&Before};
  for (const PlatformState *State : Sound) {
    // Two lives that both lack this item compare equal as "(absent)" and count as the same
    // detection.
    if (Value(*State, Remembered) == Value(Run, Remembered)) {
      SameDetection.push_back(State);
    }
  }
  for (const std::string &Key : Keys) {
    bool Register = Key.rfind("SPI register", 0) == 0;
    // A size of 1 means only Before is in the list and no sound life ended the same way, so there
    // is nothing to hold the registers against.
    if (Register && SameDetection.size() == 1) {
      continue;
    }
    std::string Got = Value(Run, Key);
    bool Matches = false;
    std::string Seen;
    // Each key is judged on its own: a run may match one life in one item and another life in the
    // next.
    for (const PlatformState *State : Register ? SameDetection : Accepted) {
      Matches = Matches || Got == Value(*State, Key);
      Seen += (Seen.empty() ? "" : ", ") + Value(*State, Key);
    }
    if (!Matches) {
      Found.push_back(Key + " is " + Got + "; before the load and after sound lives: " + Seen);
    }
  }
  for (const std::string &Key : Counted) {
    uint64_t Low = UINT64_MAX;
    uint64_t High = 0;
    // Before is always among the accepted states, so Low and High are both set from real counts, a
    // missing one being 0. With 2 before and 5 after a sound life, 2 to 5 passes and 6 is
    // reported.
    for (const PlatformState *State : Accepted) {
      Low = std::min(Low, Count(*State, Key));
      High = std::max(High, Count(*State, Key));
    }
    uint64_t Got = Count(Run, Key);
    if (Got < Low || Got > High) {
      Found.push_back(Key + ": " + std::to_string(Got) + "; before the load and after sound lives between " +
                      std::to_string(Low) + " and " + std::to_string(High));
    }
  }
  // The entries of one sound life's script, in its order, some possibly missing.
  auto Within = [&](const std::vector<std::string> &Script) {
    // Next only moves forward, which enforces the order. Against header, A, B, C the run header, C
    // passes, while header, C, B fails because B was already passed. An empty run script fits any
    // script.
    size_t Next = 0;
    for (const std::string &Entry : Run.BootScript) {
      while (Next < Script.size() && Script[Next] != Entry) {
        Next++;
      }
      if (Next == Script.size()) {
        return false;
      }
      // The matched entry is used up, so an entry the run records twice must occur twice in the
      // sound script.
      Next++;
    }
    return true;
  };
  bool ScriptSound = false;
  for (const PlatformState *State : Accepted) {
    // The whole script has to fit a single life; unlike the items, it cannot be pieced together
    // from several.
    ScriptSound = ScriptSound || Within(State->BootScript);
  }
  if (!ScriptSound) {
    Found.push_back("the boot script holds entries no sound life records in that order");
  }
  return Found;
}

}  // namespace robustness
