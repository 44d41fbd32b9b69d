// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reading a host file that came from outside (a command line, a typed path):
// only regular files are read, and only after their size has been checked, so
// a directory, a FIFO, a device or a huge sparse file costs nothing and stalls
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The largest update file the emulated file selection reads and delivers, and
// check-update accepts for checking: twice the largest SPI flash fitted to
// x86 boards (64 MiB), and half the largest pool the emulated firmware grants,
// so every file within it can be delivered.
constexpr uint64_t kLargestUpdateFile = 128ULL << 20;
constexpr const char *kLargestUpdateFileText = "128 MiB";

enum class HostFileOutcome { Read, CannotOpen, NotRegular, TooLarge, ReadFailed };

struct HostFileCheck {
  HostFileOutcome Outcome = HostFileOutcome::CannotOpen;
  uint64_t Size = 0;    // the file's size when it is a regular file
  std::string Problem;  // completes "cannot read FILE: "; empty after Read
};

// Opens Path without blocking and without becoming its controlling terminal,
// checks that it is a regular file of at most MaxBytes, and (when Data is not
// null) reads all of it.
HostFileCheck ReadHostFile(const std::string &Path, uint64_t MaxBytes, std::vector<uint8_t> *Data);

}  // namespace host
