// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform the screen fuzzers draw on: one per process, the
// default flash BVDT, a 100 x 31 console, and the screen state of a call.
#pragma once

#include "FirmwareServices/FirmwareServices.h"
#include "Flash/FlashWindow.h"
#include "Platform.h"
#include "FileField.h"
#include "ScreenLayout.h"
#include "UpdateImage.h"
#include "UpdateScreen.h"

inline emu::Platform &ScreenFuzzPlatform() {
  static emu::Platform *Machine = [] {
    auto *M = new emu::Platform;
    M->SetProblemHandler([](const std::string &Message) {
      fprintf(stderr, "platform problem: %s\n", Message.c_str());
      abort();
    });
    emu::FlashWindow::Get().Reset();
    ServiceTablesStartup(nullptr, M->SystemTable());
    RuntimeServicesStartup(nullptr, M->SystemTable());
    M->Console().SetMode(2);  // 100 x 31
    return M;
  }();
  return *Machine;
}

inline void ScreenFuzzRedraw() { RedrawScreen(FocusFileField); }
