// SPDX-License-Identifier: BSD-2-Clause-Patent
// The option table and its parser.
#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BuildSettings.h"
#include "Core/TextConsole.h"
#include "FlashParts/FlashPartCatalog.h"
#include "HostFile.h"
#include "KeyScript.h"
#include "PlatformOptions.h"
#include "TerminalText.h"

namespace {

// A flag option sets its field and takes no value.
template <bool MainOptions::*Flag>
bool SetFlag(MainOptions &O, const std::string &, std::string &) {
  // Flag is a template argument, so each flag option gets a plain function of its own that fits
  // the table. The value can be ignored because ParseOptions refuses one for an option without an
  // argument name.
  O.*Flag = true;
  return true;
}

// Replaces the default path main has set. The path is not examined here; a problem with it comes
// out when the driver is loaded.
bool SetDriver(MainOptions &O, const std::string &Value, std::string &) {
  O.DriverPath = Value;
  return true;
}

bool SetCodeType(MainOptions &O, const std::string &Value, std::string &Error) {
  if (Value == "boot") {
    O.ImageCodeType = EfiBootServicesCode;
  } else if (Value == "runtime") {
    O.ImageCodeType = EfiRuntimeServicesCode;
  } else {
    Error = "--image-code-type takes \"boot\" or \"runtime\", not \"" + Value + "\"";
    return false;
  }
  return true;
}

bool SetTscHz(MainOptions &O, const std::string &Value, std::string &Error) {
  // Digits only: strtoull would take a sign or blanks, and saturates silently
  // past 2^64 - 1 unless errno is looked at.
  bool Digits = !Value.empty() && Value.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  unsigned long long Hz = Digits ? std::strtoull(Value.c_str(), nullptr, 10) : 0;
  if (!Digits || errno == ERANGE || Hz == 0) {
    Error = "--tsc-hz takes a frequency in hertz from 1 to 18446744073709551615, not \"" + Value + "\"";
    return false;
  }
  O.TscHz = Hz;
  return true;
}

// " NAME NAME ...": the built-in parts, as the refusal and the help list them.
std::string FlashPartNames() {
  // Each name brings its own leading space, so the list can follow a colon directly and needs no
  // separator logic.
  std::string Names;
  for (const emu::FlashPartModel &Part : emu::BuiltInFlashParts()) {
    Names += " " + Part.Name;
  }
  return Names;
}

// Looking the name up while parsing lets a typing error end the program with the list of parts
// before any platform is set up.
bool SetFlashPart(MainOptions &O, const std::string &Value, std::string &Error) {
  if (emu::FindFlashPart(Value) == nullptr) {
    Error = "--flash-part: no built-in part \"" + Value + "\"; one of:" + FlashPartNames();
    return false;
  }
  O.FlashPart = Value;
  return true;
}

// The part names come from the catalog, but the default is fixed text here and has to be changed
// by hand when the default part changes.
std::string FlashPartHelp() { return "flash part fitted on the board (default: W25Q64FV):" + FlashPartNames(); }

// "--keys=" stores an empty list, which still counts as given: main then runs on scripted keys and
// does not turn to the terminal.
bool SetKeys(MainOptions &O, const std::string &Value, std::string &Error) {
  std::optional<std::vector<EFI_INPUT_KEY>> Keys = fus::ParseKeyList(Value, &Error);
  if (!Keys) {
    Error = "--keys: " + Error;
    return false;
  }
  O.Keys = std::move(*Keys);
  return true;
}

// An empty name is refused because main reads an empty UpdateFile as "option not given". Whether
// the file can be read, and the clash with --select-fails, is checked there once all options are
// known.
bool SetUpdateFile(MainOptions &O, const std::string &Value, std::string &Error) {
  if (Value.empty()) {
    Error = "--update-file needs a file name";
    return false;
  }
  O.UpdateFile = Value;
  return true;
}

// A console mode is named by its size (--mode) or by its number (--console-mode);
// the number is read as the size it stands for, so one setter selects the mode.
std::string ModeSize(const emu::TextMode &Mode) {
  // Both the comparison in SetModeBySize and the help texts use this form, so what is listed is
  // exactly what can be typed.
  return std::to_string(Mode.Columns) + "x" + std::to_string(Mode.Rows);
}

std::string ModeList() {
  std::string List;
  for (const emu::TextMode &Mode : emu::TextConsole::Modes()) {
    List += (List.empty() ? "" : ", ") + ModeSize(Mode);
  }
  return List;
}

bool SetModeBySize(MainOptions &O, const std::string &Value, std::string &Error) {
  size_t Cross = Value.find('x');
  auto Digits = [](const std::string &Text) {
    return !Text.empty() && Text.find_first_not_of("0123456789") == std::string::npos;
  };
  // The test for a missing "x" has to come first, since the substr calls rely on Cross being a
  // position. A second "x", a sign or an empty side fails the digit test.
  if (Cross == std::string::npos || !Digits(Value.substr(0, Cross)) || !Digits(Value.substr(Cross + 1))) {
    Error = "--mode takes COLUMNSxROWS, one of " + ModeList() + ", not \"" + Value + "\"";
    return false;
  }
  // Compared as text: sizes of any length are refused by name, none overflows.
  const std::vector<emu::TextMode> &Modes = emu::TextConsole::Modes();
  // The index of the matching entry is the mode number that main passes to the console. As text is
  // compared, "080x25" does not match a mode written "80x25".
  for (size_t Index = 0; Index < Modes.size(); Index++) {
    if (ModeSize(Modes[Index]) == Value) {
      O.ConsoleMode = Index;
      return true;
    }
  }
  Error = "the console has no mode " + Value + " (it has " + ModeList() + ")";
  return false;
}

// Checks the number, then hands its size to SetModeBySize, which stores the mode. If two modes had
// the same size, the first would be chosen. "-1" wraps to the largest unsigned long and so fails
// the range test.
bool SetConsoleMode(MainOptions &O, const std::string &Value, std::string &Error) {
  const std::vector<emu::TextMode> &Modes = emu::TextConsole::Modes();
  char *End = nullptr;
  unsigned long Mode = std::strtoul(Value.c_str(), &End, 10);
  if (Value.empty() || *End != 0 || Mode >= Modes.size()) {
    Error = "--console-mode takes a mode number from 0 to " + std::to_string(Modes.size() - 1);
    return false;
  }
  return SetModeBySize(O, ModeSize(Modes[Mode]), Error);
}

// Both help texts come from the console's modes and the default, so they
// cannot drift from what either option accepts.
std::string ConsoleModeHelp() {
  // The default shown is read from a freshly made MainOptions, so changing the field's initial
  // value also changes the help.
  const std::vector<emu::TextMode> &Modes = emu::TextConsole::Modes();
  std::string Help = "ConOut text mode:";
  for (size_t Index = 0; Index < Modes.size(); Index++) {
    Help += (Index == 0 ? " " : ", ") + std::to_string(Index) + " = " + ModeSize(Modes[Index]);
  }
  return Help + " (default: " + std::to_string(MainOptions().ConsoleMode) + ")";
}

// Uses the default mode as an index, so that default has to be a valid position in the console's
// list.
std::string ModeBySizeHelp() {
  return "ConOut text mode by size before the call, e.g. 85x20 (default: " +
         ModeSize(emu::TextConsole::Modes()[MainOptions().ConsoleMode]) + ")";
}

bool SetBvdt(MainOptions &O, const std::string &Value, std::string &Error) {
  std::vector<uint8_t> Table;
  // Passing BvdtSize as the limit means a longer file comes back as TooLarge, while a shorter one
  // is read and then fails the size comparison. With the 512 bytes the help names, a file of 511
  // and one of 513 both end in the message that gives the size.
  host::HostFileCheck Check = host::ReadHostFile(Value, BvdtSize, &Table);
  if (Check.Outcome == host::HostFileOutcome::Read && Table.size() == BvdtSize) {
    // The table is stored only after both checks, so main can take a non-empty Bvdt as complete.
    O.Bvdt = std::move(Table);
    return true;
  }
  if (Check.Outcome == host::HostFileOutcome::Read || Check.Outcome == host::HostFileOutcome::TooLarge) {
    Error = "--bvdt: \"" + Value + "\" holds " + std::to_string(Check.Size) + " bytes; a BVDT is exactly " +
            std::to_string(BvdtSize);
  } else {
    Error = "--bvdt: cannot read \"" + Value + "\": " + Check.Problem;
  }
  return false;
}

}  // namespace

// The help strings are static because the table keeps only their c_str() pointers. They have to be
// built before the table and stay unchanged for as long as it is used, here until the program
// ends.
const std::vector<OptionEntry> &OptionTable() {
  static const std::string PartHelp = FlashPartHelp();
  static const std::string ConsoleHelp = ConsoleModeHelp();
  static const std::string SizeHelp = ModeBySizeHelp();
  static const std::string UpdateFileHelp =
      std::string("the file the emulated file selection delivers, a regular file of at most ") +
      host::kLargestUpdateFileText + " (default: a list of the samples)";
  // A null argument name marks a flag; ParseOptions decides from it whether a value is required or
  // refused. Each setter returns false with its Error text filled in when it refuses a value.
  static const std::vector<OptionEntry> Table = {
      {"--driver", "PATH", "the host build of the driver to load (default: the one built with this program)",
       SetDriver},
      {"--image-code-type", "boot|runtime", "memory type the image is loaded as (default: boot)", SetCodeType},
      {"--console-mode", "N", ConsoleHelp.c_str(), SetConsoleMode},
      {"--tsc-hz", "N", "frequency of the emulated time-stamp counter in hertz (default: 2400000000)", SetTscHz},
      {"--print-boot-script", nullptr,
       "print the S3 boot script after start-up and after the platform installs the DXE SMM ready-to-lock protocol; "
       "with --sequence after every step that changed it, and the lock boxes after ready-to-lock",
       SetFlag<&MainOptions::PrintBootScript>},
      {"--flash-part", "NAME", PartHelp.c_str(), SetFlashPart},
      {"--print-spi-trace", nullptr, "print every SPI controller register access of the start-up",
       SetFlag<&MainOptions::PrintSpiTrace>},
      {"--print-strings", nullptr, "after start-up, print every string of the two HII package lists",
       SetFlag<&MainOptions::PrintStrings>},
      {"--bvdt", "FILE", "a 512-byte BVDT to put in the emulated flash instead of the default one", SetBvdt},
      {"--mode", "COLSxROWS", SizeHelp.c_str(), SetModeBySize},
      {"--keys", "K1,K2,...",
       "scripted keys instead of the terminal: TAB ENTER ESC BS UP DOWN LEFT RIGHT SPACE or "
       "one printable character each; when they run out the program ends with status 3",
       SetKeys},
      {"--update-file", "PATH", UpdateFileHelp.c_str(), SetUpdateFile},
      {"--select-fails", nullptr, "every file selection fails", SetFlag<&MainOptions::SelectFails>},
      {"--print-screen", nullptr, "after the outcome, print the final console as text, one line per row",
       SetFlag<&MainOptions::PrintScreen>},
  };
  // Joins this table with the platform options once. The range is taken from two calls, so
  // PlatformOptionEntries has to return the same container each time. Copied entries still point
  // to the static help strings above.
  static const std::vector<OptionEntry> All = [] {
    std::vector<OptionEntry> Entries = Table;
    Entries.insert(Entries.end(), PlatformOptionEntries().begin(), PlatformOptionEntries().end());
    return Entries;
  }();
  return All;
}

void PrintHelp(const char *Program) {
  std::printf(
      "usage: %s [options]\n\nLoads the flash-update driver on the emulated platform and runs its update screen\n"
      "in this terminal (or on scripted --keys). The file selection delivers regular files of at\n"
      "most %s; its dialog says why it cannot read any other path.\n\noptions:\n",
      Program, host::kLargestUpdateFileText);
  for (const OptionEntry &O : OptionTable()) {
    // The left column is padded to 30 characters; a longer option pushes its help text to the
    // right and is not cut.
    std::string Left = std::string(O.Name) + (O.Argument != nullptr ? std::string(" ") + O.Argument : "");
    std::printf("  %-30s %s\n", Left.c_str(), O.Help);
  }
  // Printed separately because --help has no table entry: ParseOptions handles it before the
  // lookup.
  std::printf("  %-30s %s\n", "--help", "show this text");
}

ParseOutcome ParseOptions(int Argc, char **Argv, MainOptions &Options) {
  for (int Index = 1; Index < Argc; Index++) {
    std::string Arg = Argv[Index];
    if (Arg == "--help" || Arg == "-h") {
      return ParseOutcome::Help;
    }
    std::string Name = Arg;
    std::string Value;
    bool HasValue = false;
    size_t Equals = Arg.find('=');
    if (Arg.rfind("--", 0) == 0 && Equals != std::string::npos) {
      Name = Arg.substr(0, Equals);
      Value = Arg.substr(Equals + 1);
      HasValue = true;
    }
    const OptionEntry *Entry = nullptr;
    for (const OptionEntry &O : OptionTable()) {
      if (Name == O.Name) {
        Entry = &O;
      }
    }
    if (Entry == nullptr) {
      std::fprintf(stderr, "%s: unknown option \"%s\" (see --help)\n", Argv[0], host::TerminalText(Arg).c_str());
      return ParseOutcome::Error;
    }
    if (Entry->Argument != nullptr && !HasValue) {
      if (Index + 1 >= Argc) {
        std::fprintf(stderr, "%s: %s needs a value (%s)\n", Argv[0], Entry->Name, Entry->Argument);
        return ParseOutcome::Error;
      }
      Value = Argv[++Index];
    } else if (Entry->Argument == nullptr && HasValue) {
      std::fprintf(stderr, "%s: %s takes no value\n", Argv[0], Entry->Name);
      return ParseOutcome::Error;
    }
    std::string Error;
    if (!Entry->Apply(Options, Value, Error)) {
      // The message quotes the value, and names read from files.
      std::fprintf(stderr, "%s: %s\n", Argv[0], host::TerminalText(Error).c_str());
      return ParseOutcome::Error;
    }
  }
  return ParseOutcome::Run;
}
