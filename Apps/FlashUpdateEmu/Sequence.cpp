// SPDX-License-Identifier: BSD-2-Clause-Patent
// Each step is one platform event. A step that makes no sense where it
// stands (unload or screen with nothing loaded, a second ready-to-lock, any
// step that needs boot services after exit-boot-services) is reported with
// the status a firmware would give and the run goes on.
#include "Sequence.h"

#include "PlatformOptions.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "BootScript/BootScriptReader.h"
#include "Core/StatusText.h"
#include "Guid/BootScript.h"
#include "PlatformReport.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "StartupReport.h"
#include "TerminalText.h"

namespace {

// Plays a list of platform events on one machine and prints the status of each. Four things carry
// over from step to step: the handle of the loaded driver, whether boot services have ended,
// whether all steps succeeded so far, and the boot-script text last seen. A step that is out of
// place gets a status and a note without touching the platform, and the note also holds back the
// reports that follow a real load or unload. A driver file that yields no module is the one case
// that ends the run early.
bool ProtocolInstalled(emu::Platform &Machine, const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return Machine.Protocols().LocateProtocol(&Guid, nullptr, &Interface) == EFI_SUCCESS;
}

// Every lock box of the boot script: its size, where it was saved from and
// its attribute; for the two copies of the table whether they hold the
// closed table byte for byte (the entries otherwise), for the address box
// the address it holds.
std::string LockBoxReport(emu::PlatformPeers &Peers) {
  std::string Text = "lock boxes after ready-to-lock:\n";
  // Stays empty when there is no record or no table yet; a saved box with bytes in it is then
  // listed entry by entry as different.
  std::vector<uint8_t> Table;
  uint64_t Record = Peers.Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
  if (Record != 0) {
    BOOT_SCRIPT_STATE State;
    std::memcpy(&State, (const void *)(uintptr_t)Record, sizeof(State));
    if (State.ScriptBase != 0) {
      const uint8_t *Base = (const uint8_t *)(uintptr_t)State.ScriptBase;
      // ScriptLength leaves out the terminator, so its size is added to compare against the whole
      // closed table.
      Table.assign(Base, Base + State.ScriptLength + sizeof(BOOT_SCRIPT_TERMINATE));
    }
  }
  const std::pair<const char *, const EFI_GUID *> Boxes[] = {
      {"script", &gScriptLockBoxGuid}, {"copy", &gScriptCopyLockBoxGuid}, {"address", &gScriptAddressLockBoxGuid}};
  for (const auto &[Name, Guid] : Boxes) {
    const emu::LockBox *Box = Peers.LockBoxes.Find(*Guid);
    if (Box == nullptr) {
      Text += std::string("  ") + Name + ": not saved\n";
      continue;
    }
    char Line[160];
    std::snprintf(Line, sizeof(Line), "  %s: %zu bytes from 0x%llX%s", Name, Box->Bytes.size(),
                  (unsigned long long)Box->Address,
                  (Box->Attributes & LOCK_BOX_ATTRIBUTE_RESTORE_IN_PLACE) != 0 ? ", restore in place" : "");
    // The line has no newline yet; whichever branch below fits the box completes it.
    Text += Line;
    // Comparing pointers is enough here because Boxes stores the address of this same global.
    if (Guid == &gScriptAddressLockBoxGuid) {
      uint64_t Address = 0;
      // Copies 8 bytes at most. A shorter box fills just the first bytes and the rest of Address
      // stays zero.
      std::memcpy(&Address, Box->Bytes.data(), Box->Bytes.size() < 8 ? Box->Bytes.size() : 8);
      std::snprintf(Line, sizeof(Line), ": the table's address 0x%llX\n", (unsigned long long)Address);
      Text += Line;
    } else if (Box->Bytes == Table) {
      emu::BootScriptTable Saved = emu::DecodeBootScript(Box->Bytes.data(), Box->Bytes.size());
      Text += ": the closed table byte for byte (" + std::to_string(Saved.Entries.size()) + " entries)\n";
    } else {
      Text += ", not the table in memory:\n";
      for (const emu::BootScriptEntry &Entry : emu::DecodeBootScript(Box->Bytes.data(), Box->Bytes.size()).Entries) {
        Text += "    " + emu::FormatBootScriptEntry(Entry) + "\n";
      }
    }
  }
  return Text;
}

}  // namespace

int RunSequence(emu::Platform &Machine, const MainOptions &Options, const std::function<EFI_STATUS()> &Screen) {
  std::shared_ptr<emu::PlatformPeers> Peers = emu::PlatformPeers::Of(Machine);
  EFI_HANDLE Loaded = nullptr;
  bool BootServicesEnded = false;
  bool AllSucceeded = true;
  std::string Script = BootScriptReport(Machine, "");
  std::printf("driver: %s\n", host::TerminalText(Options.DriverPath).c_str());
  for (const std::string &Name : *Options.Sequence) {
    SequenceStep Step = *FindSequenceStep(Name);
    EFI_STATUS Status = EFI_SUCCESS;
    std::string Note;
    // ExitBootServices takes the boot services away (the system table's
    // BootServices, ConIn and ConOut become null): nothing can load, unload,
    // run the screen or install a protocol afterwards. Firmware answers a
    // service that is gone after it with EFI_UNSUPPORTED.
    if (BootServicesEnded && Step != SequenceStep::ExitBootServices) {
      Status = EFI_UNSUPPORTED;
      Note = "boot services have ended";
    } else if ((Step == SequenceStep::Unload || Step == SequenceStep::Screen) && Loaded == nullptr) {
      // Unload and the screen act on the loaded copy.
      Status = EFI_NOT_STARTED;
      Note = "nothing is loaded";
    } else {
      switch (Step) {
        case SequenceStep::Load: {
          emu::LoadResult Load = Machine.Images().LoadDriver(Options.DriverPath, {Options.ImageCodeType});
          if (!Load.Problem.empty()) {
            std::fprintf(stderr, "flash-update-emu: --driver: %s\n", host::TerminalText(Load.Problem).c_str());
            return 2;  // no module to load is a bad command line, as without --sequence
          }
          Status = Load.Status;
          if (!EFI_ERROR(Status)) {
            Loaded = Load.ImageHandle;
          }
          break;
        }
        case SequenceStep::Unload:
          Status = Machine.Images().UnloadDriver(Loaded);
          if (!EFI_ERROR(Status)) {
            Loaded = nullptr;
          }
          break;
        case SequenceStep::Screen:
          Status = Screen();
          break;
        case SequenceStep::ReadyToLock:
          if (ProtocolInstalled(Machine, gEfiDxeSmmReadyToLockProtocolGuid)) {
            Status = EFI_ALREADY_STARTED;
            Note = "the protocol is installed already";
          } else {
            Status = Peers->InstallDxeSmmReadyToLock(Machine);
          }
          break;
        case SequenceStep::ExitBootServices:
          if (BootServicesEnded) {
            Status = EFI_ALREADY_STARTED;
            Note = "boot services have ended already";
          } else {
            Machine.SignalExitBootServices();
            BootServicesEnded = true;
          }
          break;
      }
    }
    AllSucceeded &= Status == EFI_SUCCESS;
    std::printf("%s: %s%s\n", SequenceStepName(Step), emu::StatusText(Status).c_str(),
                Note.empty() ? "" : (" (" + Note + ")").c_str());
    if (Step == SequenceStep::Load && Note.empty()) {
      PrintStartupReport(Machine, Options);
    }
    if (Step == SequenceStep::Unload && Note.empty()) {
      std::printf("FLASH_UPDATE_SCREEN_PROTOCOL after unload: %s\n", ProtocolPresence(Machine));
      PrintMemoryReport(Machine, "after unload");
    }
    if (Options.PrintBootScript) {
      std::string Now = BootScriptReport(Machine, "");
      if (Now != Script) {
        std::printf("%s", BootScriptReport(Machine, std::string("after ") + SequenceStepName(Step)).c_str());
        Script = Now;
      }
      if (Step == SequenceStep::ReadyToLock) {
        std::printf("%s", LockBoxReport(*Peers).c_str());
      }
    }
  }
  return AllSucceeded ? 0 : 1;
}
