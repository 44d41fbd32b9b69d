// Default set-up of the emulated machine, one line per model.
#include "DefaultPlatform.h"

namespace emu {

void SetUpDefaultPlatform(Platform &Machine) {
  // DXE runs with interrupts enabled.
  Machine.Bus().SetInterruptFlag(true);
}

}  // namespace emu
