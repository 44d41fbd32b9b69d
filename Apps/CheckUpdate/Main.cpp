// SPDX-License-Identifier: BSD-2-Clause-Patent
// check-update FILE [--json]: tells whether the flash-update screen will
// accept an update file, where the image the caller receives starts and how
// large it is, the identity the screen will show, and what looks wrong.
// It also tells what the image is signed with. Exit status: 0 accepted,
// 1 refused, 2 unreadable or too large a file, or a bad command line.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "HostFile.h"
#include "ReportOutput.h"
#include "UpdateCheck.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kUnusable = 2;
static_assert(host::kLargestUpdateFile == 128ULL << 20, "the usage text names the limit");
const char kUsage[] =
    "usage: check-update [--json] FILE\n"
    "Tells whether the BIOS flash-update screen accepts FILE as an update, where\n"
    "the image the caller receives starts and its size, the product name and BIOS\n"
    "version the screen shows, what the image is signed with (Authenticode: signer,\n"
    "issuer, digest algorithm, whether the signed digest is the image's own), and\n"
    "warnings.\n"
    "  --json   print the same as one JSON object\n"
    "Only a regular file of at most 128 MiB is read, the largest update file the\n"
    "file selection delivers.\n"
    "Exit status: 0 accepted, 1 refused, 2 unreadable or too large a file, or a bad\n"
    "command line.\n";

// The file as the emulated file selection would read it: nothing but a
// regular file, its size checked before a byte is read.
bool ReadFile(const std::string &Path, std::vector<uint8_t> *Data, std::string *Error) {
  host::HostFileCheck Check = host::ReadHostFile(Path, host::kLargestUpdateFile, Data);
  if (Check.Outcome == host::HostFileOutcome::TooLarge) {
    *Error = "holds " + std::to_string(Check.Size) +
             " bytes, more than the largest update file the file selection "
             "delivers (" +
             host::kLargestUpdateFileText + ")";
  } else if (Check.Outcome == host::HostFileOutcome::CannotOpen) {
    *Error = "cannot open: " + Check.Problem;
  } else if (Check.Outcome != host::HostFileOutcome::Read) {
    *Error = "cannot read: " + Check.Problem;
  }
  return Check.Outcome == host::HostFileOutcome::Read;
}

}  // namespace

int main(int Argc, char **Argv) {
  bool Json = false;
  std::vector<std::string> Files;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Arg = Argv[Index];
    if (Arg == "--json") {
      Json = true;
    } else if (Arg == "--help" || Arg == "-h") {
      std::cout << kUsage;
      return kAccepted;
    } else if (Arg == "--" && Index + 1 < Argc) {
      Files.insert(Files.end(), Argv + Index + 1, Argv + Argc);
      break;
    } else if (Arg.size() > 1 && Arg[0] == '-') {
      std::cerr << "check-update: unknown option " << Arg << "\n" << kUsage;
      return kUnusable;
    } else {
      Files.push_back(Arg);
    }
  }
  if (Files.size() != 1) {
    std::cerr << "check-update: give exactly one file\n" << kUsage;
    return kUnusable;
  }
  std::vector<uint8_t> Data;
  std::string Error;
  if (!ReadFile(Files[0], &Data, &Error)) {
    std::cerr << "check-update: " << Files[0] << ": " << Error << "\n";
    return kUnusable;
  }
  UpdateReport Report = CheckUpdate(Data);
  std::cout << (Json ? ReportJson(Files[0], Report) : ReportText(Files[0], Report));
  return Report.Accepted ? kAccepted : kRefused;
}
