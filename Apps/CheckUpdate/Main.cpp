// SPDX-License-Identifier: BSD-2-Clause-Patent
// check-update FILE [--json]: tells whether the flash-update screen will
// accept an update file, where the image the caller receives starts and how
// large it is, the identity the screen will show, and what looks wrong.
// It also tells what the image is signed with. Exit status: 0 accepted,
// 1 refused, 2 unreadable or too large a file, a bad command line, or a
// report that could not be written. Names from the command line reach the
// terminal only as TerminalText makes them harmless.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "HostFile.h"
#include "ReportOutput.h"
#include "TerminalText.h"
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
    "Exit status: 0 accepted, 1 refused, 2 unreadable or too large a file, a bad\n"
    "command line, or a report that could not be written.\n";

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

// Writes Text to standard output whole; otherwise says why on stderr and
// gives kUnusable: a report nobody receives must not pass for an answer.
int Report(const std::string &Text, int Status) {
  errno = 0;
  bool Written = std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
  Written = std::fflush(stdout) == 0 && Written && !std::ferror(stdout);
  if (!Written) {
    int Error = errno;
    std::cerr << "check-update: the report could not be written to standard output"
              << (Error != 0 ? std::string(": ") + std::strerror(Error) : std::string()) << "\n";
    return kUnusable;
  }
  return Status;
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
      return Report(kUsage, kAccepted);
    } else if (Arg == "--" && Index + 1 < Argc) {
      Files.insert(Files.end(), Argv + Index + 1, Argv + Argc);
      break;
    } else if (Arg.size() > 1 && Arg[0] == '-') {
      std::cerr << "check-update: unknown option " << host::TerminalText(Arg) << "\n" << kUsage;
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
    std::cerr << "check-update: " << host::TerminalText(Files[0]) << ": " << Error << "\n";
    return kUnusable;
  }
  UpdateReport Found = CheckUpdate(Data);
  return Report(Json ? ReportJson(Files[0], Found) : ReportText(Files[0], Found),
                Found.Accepted ? kAccepted : kRefused);
}
