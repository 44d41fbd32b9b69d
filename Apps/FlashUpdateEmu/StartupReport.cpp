// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the driver left undone is read back from the platform: the PCD
// entries, the boot-script record, the configuration table, the HII
// database, and the error status codes the driver reports for the reasons it
// alone knows.
#include "StartupReport.h"

#include <cstdio>
#include <cstring>

#include "BootScript/BootScriptReader.h"
#include "Core/StatusText.h"
#include "DriverStatusCodes.h"
#include "FlashParts/FlashCandidates.h"
#include "FlashReport.h"
#include "Guid/BootScript.h"
#include "Guid/StringPackageLists.h"
#include "Hii/HiiDatabaseModel.h"
#include "PlatformReport.h"
#include "Platforms/PlatformPeers.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/Pcd.h"
#include "Protocol/StatusCode.h"
#include "Spi/FlashHardware.h"

namespace {

// Works out from the platform's state what the driver published and what it had to leave undone,
// and prints both. The line helpers return an empty string when the work was done and otherwise
// the first reason that fits, tested from the most basic lack to the most general one;
// DegradationReport keeps the non-empty lines under a common prefix. The flash result is needed
// before the boot-script check, because an SPI part is what makes missing table entries a failure.
// The memory report stands apart and lists the allocations still open at the moment of the call.
bool Installed(emu::Platform &Machine, const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return Machine.Protocols().LocateProtocol(&Guid, nullptr, &Interface) == EFI_SUCCESS;
}

// The status behind the driver's error code Value, when it reported one.
bool ReportedError(emu::PlatformPeers &Peers, UINT32 Value, std::string *Status) {
  // The first matching report wins, and Status is written when the result is true and at no other
  // time.
  for (const emu::StatusCodeReport &Report : Peers.StatusCodes.Reports()) {
    // The type word also carries severity bits, so it is masked before comparing. Instance holds
    // the status without its error bit, which ENCODE_ERROR sets again: 14 becomes EFI_NOT_FOUND.
    if ((Report.Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE && Report.Value == Value) {
      *Status = emu::StatusText(ENCODE_ERROR((UINT64)Report.Instance));
      return true;
    }
  }
  return false;
}

// A zero base means no table has been allocated, which counts as no entries. ScriptLength excludes
// the terminator, and that is enough since only one opcode is counted.
size_t MemWriteEntries(const BOOT_SCRIPT_STATE &State) {
  if (State.ScriptBase == 0) {
    return 0;
  }
  emu::BootScriptTable Table = emu::DecodeBootScript((const uint8_t *)(uintptr_t)State.ScriptBase, State.ScriptLength);
  size_t Count = 0;
  for (const emu::BootScriptEntry &Entry : Table.Entries) {
    Count += Entry.OpCode == 0x0002;
  }
  return Count;
}

std::string FlashLine(emu::Platform &Machine, emu::PlatformPeers &Peers, bool Pcd, bool *SpiPartFound) {
  *SpiPartFound = false;
  if (!Pcd) {
    return "identify the flash part (no PCD protocols: no candidates to read)";
  }
  std::optional<emu::DetectedFlashPart> Part = emu::DetectedFlashCandidate(Peers.Pcd);
  if (Part) {
    *SpiPartFound = Part->Type == 3;
    return "";
  }
  std::string Status;
  if (ReportedError(Peers, FlashCandidatesUnlistedCode, &Status)) {
    return "identify the flash part (the PCD database did not list the candidates: " + Status + ")";
  }
  if (!Peers.Lpc.Present()) {
    return "identify the flash part (no LPC bridge: no root-complex block, no SPI controller)";
  }
  if (ReportedError(Peers, SpiControllerUnsupportedCode, &Status)) {
    return "identify the flash part (no SPI controller to probe the SPI candidates with, no other candidate answered)";
  }
  return "identify the flash part (no candidate answered its probe)";
}

// What the chipset's SPI controller did not let the driver do: be set up at
// all (the driver's status code, the bridge's generation for the reason), or
// take the opcode menu and capabilities (the controller's lock bits).
std::vector<std::string> SpiLines(emu::Platform &Machine, emu::PlatformPeers &Peers) {
  std::vector<std::string> Lines;
  if (!Peers.Lpc.Present()) {
    return Lines;  // the flash line says it
  }
  std::string Status;
  if (ReportedError(Peers, SpiControllerUnsupportedCode, &Status)) {
    const emu::ChipsetGeneration &Chipset = Peers.Lpc.Generation();
    uint32_t Identification = Peers.Lpc.Register(0x00, 4);
    const char *Why = (Identification >> 16) != Chipset.LpcDeviceId ? "not a chipset the driver knows"
                      : Chipset.SpiPlace == emu::SpiBlockPlace::RootComplex3020
                          ? "its SPI block is at RCBA + 0x3020, in another layout"
                      : Chipset.SpiPlace == emu::SpiBlockPlace::PciFunction5
                          ? "no root-complex block, its SPI controller is PCI 0:31.5"
                          : "its root-complex block is not enabled";
    char Line[192];
    std::snprintf(Line, sizeof(Line), "set up the SPI controller (LPC bridge %04X:%04X, %s: %s)",
                  Identification & 0xFFFF, Identification >> 16, Why, Status.c_str());
    Lines.push_back(Line);
    return Lines;
  }
  std::shared_ptr<emu::FlashHardware> Hardware = emu::FlashHardware::Of(Machine);
  if (!Hardware || !Hardware->SpiInBlock()) {
    return Lines;
  }
  if (Hardware->Controller().LockedDown()) {
    Lines.push_back(
        "program the SPI opcode menu (locked down by the platform, FLOCKDN: read-ID only where its menu holds it "
        "as a read without address; the menu not recorded for S3)");
  }
  if (Hardware->Controller().CapabilitiesLocked()) {
    Lines.push_back("program the SPI component capabilities (locked by the platform, LVSCC VCL; not recorded for S3)");
  }
  return Lines;
}

// Missing register entries are reported just for an SPI part; with another part, or none, a
// published record is enough for an empty result. The tests run from no PCD database, through the
// driver's own error code, to no record.
std::string BootScriptLine(emu::PlatformPeers &Peers, bool Pcd, bool SpiPartFound) {
  if (!Pcd) {
    return "record the S3 boot script (no PCD database to publish its record in)";
  }
  std::string Status;
  if (ReportedError(Peers, BootScriptUnsharedCode, &Status)) {
    return "record the S3 boot script (the PCD database does not confirm the record's entry: " + Status + ")";
  }
  uint64_t Record = Peers.Pcd.Number(gBootScriptTokenSpaceGuid, BootScriptStateToken);
  if (Record == 0) {
    return "record the S3 boot script (no record published)";
  }
  BOOT_SCRIPT_STATE State;
  std::memcpy(&State, (const void *)(uintptr_t)Record, sizeof(State));
  if (SpiPartFound && MemWriteEntries(State) == 0) {
    // Locked tells apart a table that was closed before the driver could add to it and one that is
    // still open without such entries.
    return State.Locked ? "record the S3 boot script (the table was closed before the driver's entries: "
                          "ready-to-lock came first)"
                        : "record the S3 boot script (no SPI register entries in the table)";
  }
  return "";
}

}  // namespace

// Both results are string literals, so the caller may keep the pointer.
const char *ProtocolPresence(emu::Platform &Machine) {
  return Installed(Machine, gFlashUpdateScreenProtocolGuid) ? "present" : "absent";
}

std::vector<std::string> DegradationReport(emu::Platform &Machine) {
  std::vector<std::string> Lines;
  std::shared_ptr<emu::PlatformPeers> Peers = emu::PlatformPeers::Of(Machine);
  if (!Peers) {
    return Lines;
  }
  bool Pcd = Installed(Machine, gPcdProtocolGuid);
  bool SpiPartFound = false;
  std::vector<std::string> Work = {FlashLine(Machine, *Peers, Pcd, &SpiPartFound)};
  for (const std::string &Line : SpiLines(Machine, *Peers)) {
    Work.push_back(Line);
  }
  Work.push_back(BootScriptLine(*Peers, Pcd, SpiPartFound));
  for (const std::string &Line : Work) {
    if (!Line.empty()) {
      Lines.push_back("could not: " + Line);
    }
  }
  if (TscFrequencyReport(Machine).find("none") != std::string::npos) {
    Lines.push_back("could not: publish the TSC frequency (no configuration table)");
  }
  emu::HiiDatabase *Hii = Machine.Find<emu::HiiDatabase>();
  if (Hii == nullptr) {
    Lines.push_back("could not: publish the identity strings (no HII database)");
  } else if (Hii->ListsWithGuid(gIdentityStringsPackageListGuid).empty() ||
             Hii->ListsWithGuid(gBootMenuStringsPackageListGuid).empty()) {
    Lines.push_back("could not: publish the identity strings (the HII database refused a package list)");
  }
  return Lines;
}

// Prints the protocol, frequency and flash lines in every case, then as many undone-work lines as
// there are, and the SPI trace last if it was asked for.
void PrintStartupReport(emu::Platform &Machine, const MainOptions &Options) {
  std::printf("FLASH_UPDATE_SCREEN_PROTOCOL: %s\n", ProtocolPresence(Machine));
  std::printf("%s\n", TscFrequencyReport(Machine).c_str());
  std::printf("%s\n", FlashPartReport(Machine).c_str());
  for (const std::string &Line : DegradationReport(Machine)) {
    std::printf("%s\n", Line.c_str());
  }
  if (Options.PrintSpiTrace) {
    std::printf("%s", SpiTraceReport(Machine).c_str());
  }
}

// The total is summed before printing because the heading comes first. With nothing left allocated
// the heading still appears, with 0 allocations and 0 bytes.
void PrintMemoryReport(emu::Platform &Machine, const char *When) {
  auto Leaks = Machine.Memory().Leaks();
  uint64_t Bytes = 0;
  for (const auto &A : Leaks) {
    Bytes += A.Size;
  }
  std::printf("memory still allocated %s: %zu allocation(s), %llu bytes\n", When, Leaks.size(),
              (unsigned long long)Bytes);
  for (const auto &A : Leaks) {
    std::printf("  #%llu %s type %u, %llu bytes at 0x%llX\n", (unsigned long long)A.Sequence,
                A.Kind == emu::AllocationKind::Pool ? "pool " : "pages", (unsigned)A.Type, (unsigned long long)A.Size,
                (unsigned long long)A.Address);
  }
}
