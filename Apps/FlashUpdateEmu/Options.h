// SPDX-License-Identifier: BSD-2-Clause-Patent
// Command line of flash-update-emu: one table of options, so that each part of
// the program adds its own entries without touching the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/SimpleTextIn.h"
#include "Uefi/UefiTables.h"

struct MainOptions {
  std::string DriverPath;  // the host build of the driver
  EFI_MEMORY_TYPE ImageCodeType = EfiBootServicesCode;
  uint64_t TscHz = 2400000000ULL;  // emulated TSC frequency
  bool PrintBootScript = false;
  std::string FlashPart;  // empty: the default platform's part
  bool PrintSpiTrace = false;
  bool PrintStrings = false;        // after start-up, list the published HII strings
  std::vector<unsigned char> Bvdt;  // replaces the emulated flash's BVDT when not empty
  UINTN ConsoleMode = 2;            // 100x31: the update screen's window fits with room around it
  // The update screen's run.
  std::optional<std::vector<EFI_INPUT_KEY>> Keys;  // scripted keys instead of the terminal
  std::string UpdateFile;                          // the file the provider delivers
  bool SelectFails = false;
  bool PrintScreen = false;
  std::vector<std::string> Platforms;                // --platform variants in order (PlatformOptions.h)
  std::optional<std::vector<std::string>> Sequence;  // --sequence step names, checked when parsed
};

struct OptionEntry {
  const char *Name;      // "--driver"
  const char *Argument;  // shown in --help; null for a flag
  const char *Help;
  // Returns false and sets Error when Value is not acceptable.
  bool (*Apply)(MainOptions &Options, const std::string &Value, std::string &Error);
};

const std::vector<OptionEntry> &OptionTable();

enum class ParseOutcome { Run, Help, Error };
// Error: the message is already on stderr; exit with status 2.
ParseOutcome ParseOptions(int Argc, char **Argv, MainOptions &Options);
void PrintHelp(const char *Program);
