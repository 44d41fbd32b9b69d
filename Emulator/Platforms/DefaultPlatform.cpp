// SPDX-License-Identifier: BSD-2-Clause-Patent
// Default set-up of the emulated machine, one line per model.
#include "Platforms/DefaultPlatform.h"

#include "FileSelect/FileSelectProvider.h"
#include "Flash/FlashWindow.h"
#include "Hii/HiiDatabaseModel.h"
#include "Platforms/DefaultFlash.h"
#include "Platforms/PlatformPeers.h"

namespace emu {

void SetUpDefaultPlatform(Platform &Machine, const PeerOptions &Options) {
  PlatformPeers::Install(Machine, Options);
  SetUpDefaultFlash(Machine);
  // DXE runs with interrupts enabled.
  Machine.Bus().SetInterruptFlag(true);
  FlashWindow::Get().Reset();
  InstallHiiDatabase(Machine);
  InstallDefaultFileSelect(Machine);
}

}  // namespace emu
