// SPDX-License-Identifier: BSD-2-Clause-Patent
// The variants as changes to the default set-up: peers left out before it,
// models changed after it.
#include "Platforms/PlatformVariants.h"

#include "Hii/HiiDatabaseModel.h"
#include "Platforms/DefaultPlatform.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

namespace emu {

namespace {

// The menu a platform leaves locked: page program at entry 0, read-ID at
// entry 3 as a read without address. The BIOS region (the descriptor's
// upper half) is write-protected before the lock, as platforms do.
void LockDownSpiController(FlashHardware &Hardware) {
  const SpiOpcodeMenu Menu = {0x5006, 0x5F0B, {0x02, 0x03, 0x05, 0x9F, 0x20, 0xD8, 0x01, 0xC7}};
  SpiController &Controller = Hardware.Controller();
  if (Hardware.SpiPart() != nullptr) {
    uint32_t Size = Hardware.SpiPart()->Size();
    Controller.SetProtectedRange(0, Size / 2, Size - 1, true, false);
  }
  Controller.LockDown(Menu);
}

template <const ChipsetGeneration *Generation>
void UseChipset(PeerOptions &Options) {
  Options.Chipset = Generation;
}

// A UEFI without the PI pieces.
void LeaveOutPiPieces(PeerOptions &O) {
  O.Pcd = false;
  O.Smm = false;
  O.DxeServices = false;
  O.HobList = false;
  O.StatusCode = false;
}

// Holds the table of named platform variants and builds a machine from a list of them. A rule acts
// through two optional hooks: Before edits the peer options ahead of the default set-up, and After
// changes the finished models. SetUpPlatformVariants looks up every name, runs the Before hooks,
// sets up the platform once, then runs the After hooks. A null hook means the rule has nothing to
// do at that stage.
struct VariantRule {
  PlatformVariant Variant;
  void (*Before)(PeerOptions &Options);
  void (*After)(Platform &Machine, PlatformPeers &Peers);
};

const std::vector<VariantRule> &Rules() {
  static const std::vector<VariantRule> Table = {
      {{"default", "today's board: every peer the driver uses, an SPI flash part among the PCD candidates"},
       nullptr,
       nullptr},
      {{"no-pi",
        "a UEFI without PI pieces: no PCD protocols, no SMM, no DXE services table, no HOB list, "
        "no status-code protocol"},
       LeaveOutPiPieces,
       nullptr},
      {{"pcd-unlisted", "a PCD database that holds every entry but whose enumeration (GetNextToken) fails"},
       nullptr,
       [](Platform &, PlatformPeers &P) { P.Pcd.SetEnumeration(Enumeration::Fails); }},
      {{"pcd-cycling", "a PCD database whose enumeration cycles: the last token of a space is followed by its first"},
       nullptr,
       [](Platform &, PlatformPeers &P) { P.Pcd.SetEnumeration(Enumeration::Cycles); }},
      {{"locked-early", "the DXE SMM ready-to-lock protocol already installed before the driver loads"},
       nullptr,
       [](Platform &Machine, PlatformPeers &P) { P.InstallDxeSmmReadyToLock(Machine); }},
      {{"spi-stuck", "an SPI controller whose cycle never finishes (cycle in progress never clears)"},
       nullptr,
       [](Platform &Machine, PlatformPeers &) { FlashHardware::Of(Machine)->Controller().SetStuckBusy(true); }},
      {{"no-lpc", "no LPC bridge: no PM timer decode, no root-complex block, so no SPI controller"},
       [](PeerOptions &O) { O.LpcBridgePresent = false; },
       nullptr},
      {{"ich10", "an ICH10 (LPC 8086:3A18), as the default: 3-bit descriptor densities, SPI at RCBA + 0x3800"},
       UseChipset<&kIch10>,
       nullptr},
      {{"ich7", "an ICH7 (LPC 8086:27B8): its SPI block is at RCBA + 0x3020, in another layout"},
       UseChipset<&kIch7>,
       nullptr},
      {{"pch7", "a 7-series PCH (LPC 8086:1E44, Z77): 3-bit descriptor densities, SPI at RCBA + 0x3800"},
       UseChipset<&kPch7>,
       nullptr},
      {{"pch8", "an 8-series PCH (LPC 8086:8C44, Z87): 4-bit descriptor densities, 15-bit region fields"},
       UseChipset<&kPch8>,
       nullptr},
      {{"pch100", "a 100-series PCH (LPC 8086:A145, Z170): no root-complex block, the SPI controller at PCI 0:31.5"},
       UseChipset<&kPch100>,
       nullptr},
      {{"spi-locked",
        "an SPI controller the platform locked down (FLOCKDN) with its own opcode menu, page program at "
        "entry 0, and the BIOS region write-protected (PR0)"},
       nullptr,
       [](Platform &Machine, PlatformPeers &) { LockDownSpiController(*FlashHardware::Of(Machine)); }},
      {{"vscc-locked", "an SPI controller whose component capabilities the platform locked (LVSCC bit 23, VCL)"},
       nullptr,
       [](Platform &Machine, PlatformPeers &) {
         // 4 KiB erase with opcode 20h, write-enable prefix: what a board with W25Q parts programs.
         FlashHardware::Of(Machine)->Controller().LockComponentCapabilities(0x00002011, 0x00002011);
       }},
      // The firmwares the QEMU tests run: every answer in which their services
      // differ from our board's, as the test application measured them
      // (Tests/Qemu/App/Answers*.cpp, compared by the scenarios Qemu.answers
      // and UBoot.answers, which list each difference).
      {{"ovmf",
        "Debian's OVMF (OVMF_CODE.fd, no SMM) as a driver loaded from its Shell finds it: DXE SMM ready-to-lock "
        "installed, its console, HII database, protocol notifications and memory map"},
       [](PeerOptions &O) { O.Smm = false; },
       [](Platform &Machine, PlatformPeers &P) {
         P.InstallDxeSmmReadyToLock(Machine);
         Machine.Console().SetAnswers(ConsoleAnswers::Ovmf());
         Machine.Protocols().SetKeysSeeEarlierInstances(true);
         // The Shell's memory map holds 513 EfiACPIMemoryNVS pages before and after the driver's loads.
         Machine.Memory().ReserveTypeRange(EfiACPIMemoryNVS, 513);
         if (HiiDatabase *Hii = Machine.Find<HiiDatabase>()) {
           Hii->SetAnswers(HiiAnswers::Ovmf());
         }
       }},
      {{"uboot",
        "U-Boot's EFI loader (u-boot-qemu, qemu-x86_64): no PI pieces, its serial console and its HII database"},
       LeaveOutPiPieces,
       [](Platform &Machine, PlatformPeers &) {
         Machine.Console().SetAnswers(ConsoleAnswers::UBoot());
         Machine.Memory().KeepFreedPagesInMap(EfiACPIMemoryNVS);
         if (HiiDatabase *Hii = Machine.Find<HiiDatabase>()) {
           Hii->SetAnswers(HiiAnswers::UBoot());
         }
       }},
  };
  return Table;
}

const VariantRule *FindRule(const std::string &Name) {
  for (const VariantRule &Rule : Rules()) {
    if (Name == Rule.Variant.Name) {
      return &Rule;
    }
  }
  return nullptr;
}

}  // namespace

// Copies the public part of each rule once, in table order, and keeps the hooks private.
const std::vector<PlatformVariant> &PlatformVariants() {
  static const std::vector<PlatformVariant> List = [] {
    std::vector<PlatformVariant> Out;
    for (const VariantRule &Rule : Rules()) {
      Out.push_back(Rule.Variant);
    }
    return Out;
  }();
  return List;
}

bool SetUpPlatformVariants(Platform &Machine, const std::vector<std::string> &Names, std::string *Unknown) {
  std::vector<const VariantRule *> Chosen;
  // Names are all resolved before the machine is touched. With "no-pi" followed by an unknown
  // name, the call returns false and "no-pi" has had no effect either.
  for (const std::string &Name : Names) {
    const VariantRule *Rule = FindRule(Name);
    if (Rule == nullptr) {
      if (Unknown != nullptr) {
        *Unknown = Name;
      }
      return false;
    }
    Chosen.push_back(Rule);
  }
  PeerOptions Options;
  // The hooks edit one shared Options, so variants add up: "no-pi" with "no-lpc" gives a set-up
  // lacking both groups of peers. An empty list leaves the defaults.
  for (const VariantRule *Rule : Chosen) {
    if (Rule->Before != nullptr) {
      Rule->Before(Options);
    }
  }
  SetUpDefaultPlatform(Machine, Options);
  std::shared_ptr<PlatformPeers> Peers = PlatformPeers::Of(Machine);
  // Hooks run in the order the names were given, so the later one wins where two set the same
  // thing: "pcd-unlisted" then "pcd-cycling" ends with Cycles.
  for (const VariantRule *Rule : Chosen) {
    if (Rule->After != nullptr) {
      Rule->After(Machine, *Peers);
    }
  }
  return true;
}

}  // namespace emu
