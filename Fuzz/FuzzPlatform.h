// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform every fuzz target starts from: one per process, kept
// for all inputs, and any problem the platform sees ends the run as a crash,
// so that libFuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Platform.h"

inline emu::Platform *NewFuzzPlatform() {
  auto *Machine = new emu::Platform;
  Machine->SetProblemHandler([](const std::string &Message) {
    fprintf(stderr, "platform problem: %s\n", Message.c_str());
    abort();
  });
  return Machine;
}
