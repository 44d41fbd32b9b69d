// SPDX-License-Identifier: BSD-2-Clause-Patent
// The variants as changes to the default set-up: peers left out before it,
// models changed after it.
#include "Platforms/PlatformVariants.h"

#include "DefaultPlatform.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

namespace emu {

namespace {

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

// The table is built on first use and never changes, so pointers to its rules, as FindRule returns
// them, stay valid.
const std::vector<VariantRule> &Rules() {
  static const std::vector<VariantRule> Table = {
      {{"default", "today's board: every peer the driver uses, an SPI flash part among the PCD candidates"},
       nullptr,
       nullptr},
      {{"no-pi",
        "a UEFI without PI pieces: no PCD protocols, no SMM, no DXE services table, no HOB list, "
        "no status-code protocol"},
       [](PeerOptions &O) {
         // This keeps the protocols from being installed, but the Pcd model itself still exists in
         // PlatformPeers, so SetUpDefaultFlash can still load its candidates into it.
         O.Pcd = false;
         O.Smm = false;
         O.DxeServices = false;
         O.HobList = false;
         O.StatusCode = false;
       },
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
