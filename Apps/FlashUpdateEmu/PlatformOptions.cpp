// SPDX-License-Identifier: BSD-2-Clause-Patent
// The option entries of --platform and --sequence and the names of the steps.
#include "PlatformOptions.h"

#include <cstdio>

#include "Platforms/PlatformVariants.h"

namespace {

// Turns the comma-separated values of two options into checked lists in MainOptions and supplies
// the table entries that do it. Each setter splits its value, looks up every name and stores the
// list once all are known, so a rejected value leaves the options as they were. Step names sit in
// one table, searched by name while parsing and again when the sequence runs, and by value when a
// status line is printed. Platform names come from the variant list, which also feeds the error
// text and the help.
const struct {
  const char *Name;
  SequenceStep Step;
} kSteps[] = {
    {"load", SequenceStep::Load},
    {"unload", SequenceStep::Unload},
    {"screen", SequenceStep::Screen},
    {"ready-to-lock", SequenceStep::ReadyToLock},
    {"exit-boot-services", SequenceStep::ExitBootServices},
};

// Empty items are kept: "load,,unload" gives three items and an empty value gives one empty item,
// which the setters then look up like any other name.
std::vector<std::string> SplitList(const std::string &Value) {
  std::vector<std::string> Items;
  size_t Start = 0;
  for (;;) {
    size_t Comma = Value.find(',', Start);
    Items.push_back(Value.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start));
    if (Comma == std::string::npos) {
      return Items;
    }
    Start = Comma + 1;
  }
}

std::string VariantNames() {
  std::string Names;
  for (const emu::PlatformVariant &Variant : emu::PlatformVariants()) {
    Names += (Names.empty() ? "" : ", ") + std::string(Variant.Name);
  }
  return Names;
}

bool SetPlatforms(MainOptions &O, const std::string &Value, std::string &Error) {
  std::vector<std::string> Names = SplitList(Value);
  for (const std::string &Name : Names) {
    bool Known = false;
    for (const emu::PlatformVariant &Variant : emu::PlatformVariants()) {
      Known |= Name == Variant.Name;
    }
    if (!Known) {
      Error = "--platform: unknown platform \"" + Name + "\"; the platforms are " + VariantNames();
      return false;
    }
  }
  O.Platforms = Names;
  return true;
}

}  // namespace

// The result points into the static kSteps table, so it stays valid for the whole run and must not
// be freed.
const SequenceStep *FindSequenceStep(const std::string &Name) {
  for (const auto &Entry : kSteps) {
    if (Name == Entry.Name) {
      return &Entry.Step;
    }
  }
  return nullptr;
}

namespace {

bool SetSequence(MainOptions &O, const std::string &Value, std::string &Error) {
  std::vector<std::string> Steps = SplitList(Value);
  for (const std::string &Name : Steps) {
    if (FindSequenceStep(Name) == nullptr) {
      Error = "--sequence: unknown step \"" + Name +
              "\"; the steps are load, unload, screen, ready-to-lock, exit-boot-services";
      return false;
    }
  }
  // Assigning also makes the optional hold a value. A second use of the option replaces the
  // earlier list and does not extend it.
  O.Sequence = Steps;
  return true;
}

std::string PlatformHelp() {
  std::string Help = "the emulated platform, changed by each named variant in turn (default: default):";
  for (const emu::PlatformVariant &Variant : emu::PlatformVariants()) {
    char Line[256];
    // An empty string padded to 33 columns makes the indent of each variant's line. Text beyond
    // 255 characters is cut off.
    std::snprintf(Line, sizeof(Line), "\n%33s%-14s %s", "", Variant.Name, Variant.StandsFor);
    Help += Line;
  }
  return Help;
}

}  // namespace

const char *SequenceStepName(SequenceStep Step) {
  for (const auto &Entry : kSteps) {
    if (Entry.Step == Step) {
      return Entry.Name;
    }
  }
  return "?";
}

const std::vector<OptionEntry> &PlatformOptionEntries() {
  // The table entry keeps a bare pointer into this string, so the string must be static and built
  // before Entries.
  static const std::string Help = PlatformHelp();
  static const std::vector<OptionEntry> Entries = {
      {"--platform", "NAME[,NAME...]", Help.c_str(), SetPlatforms},
      {"--sequence", "STEP,STEP,...",
       "platform events in order instead of load, screen, unload: load, unload, screen, ready-to-lock, "
       "exit-boot-services; each step's status is printed, exit status 0 when all were EFI_SUCCESS, else 1",
       SetSequence},
  };
  return Entries;
}
