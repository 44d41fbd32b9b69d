// SPDX-License-Identifier: BSD-2-Clause-Patent
// check-update FILE [--json]: tells whether the flash-update screen will
// accept an update file, where the image the caller receives starts and how
// large it is, the identity the screen will show, and what looks wrong.
// Exit status: 0 accepted, 1 refused, 2 unreadable file or bad command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ReportOutput.h"
#include "UpdateCheck.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kUnusable = 2;
// Far beyond any flash part; a file this large is not an update.
constexpr std::streamoff kMaxFileSize = std::streamoff(1) << 30;

const char kUsage[] =
    "usage: check-update [--json] FILE\n"
    "Tells whether the BIOS flash-update screen accepts FILE as an update, where\n"
    "the image the caller receives starts and its size, the product name and BIOS\n"
    "version the screen shows, and warnings.\n"
    "  --json   print the same as one JSON object\n"
    "Exit status: 0 accepted, 1 refused, 2 unreadable file or bad command line.\n";

bool ReadFile(const std::string &Path, std::vector<uint8_t> *Data, std::string *Error) {
  std::error_code Code;
  std::filesystem::file_status Status = std::filesystem::status(Path, Code);
  if (std::filesystem::exists(Status) && !std::filesystem::is_regular_file(Status)) {
    *Error = "cannot read: not a regular file";
    return false;
  }
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  if (!In) {
    *Error = "cannot open";
    return false;
  }
  std::streamoff Size = In.tellg();
  if (Size < 0) {
    *Error = "cannot read";
    return false;
  }
  if (Size > kMaxFileSize) {
    *Error = "larger than 1 GiB, too large to be an update file";
    return false;
  }
  Data->resize(static_cast<size_t>(Size));
  In.seekg(0);
  if (Size > 0 && !In.read(reinterpret_cast<char *>(Data->data()), Size)) {
    *Error = "cannot read";
    return false;
  }
  return true;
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
