// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box sequence on the default emulated platform, before and after
// the platform's DXE SMM ready-to-lock, printing the lines the test driver
// prints on OVMF's SMM build (without its "@@SMMLB " prefix).
#include <cstdio>

#include "FirmwareServices/FirmwareServices.h"
#include "LockBoxSequence.h"
#include "Platforms/DefaultPlatform.h"
#include "Platforms/PlatformPeers.h"

namespace {

void PrintLine(const CHAR8 *Text) { std::printf("%s\n", (const char *)Text); }

}  // namespace

int main() {
  emu::Platform Machine;
  emu::SetUpDefaultPlatform(Machine);
  ServiceTablesStartup(nullptr, Machine.SystemTable());
  RunLockBoxesBeforeLock(PrintLine);
  emu::PlatformPeers::Of(Machine)->InstallDxeSmmReadyToLock(Machine);
  RunLockBoxesAfterLock(PrintLine);
  return 0;
}
