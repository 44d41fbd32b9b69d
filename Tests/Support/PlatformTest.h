// SPDX-License-Identifier: BSD-2-Clause-Patent
// GoogleTest fixture with one emulated platform per test: platform problems
// (a bad FreePool, a TPL lowered by RaiseTPL, ...) become test failures, and
// the path of the host driver module is at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/Platform.h"

namespace emu {

class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest() {
    Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << "platform problem: " << Message; });
  }

  // FUS_DRIVER_MODULE in the environment overrides the module built with the tests.
  static std::string DriverModule() {
    const char *Override = std::getenv("FUS_DRIVER_MODULE");
    if (Override != nullptr && *Override != 0) {
      return Override;
    }
#ifdef FUS_DRIVER_MODULE_PATH
    return FUS_DRIVER_MODULE_PATH;
#else
    return "";
#endif
  }

  Platform Machine;
};

}  // namespace emu
