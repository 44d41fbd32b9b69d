// SPDX-License-Identifier: BSD-2-Clause-Patent
// Maps the flash window at its fixed host address once per process.
#include "Flash/FlashWindow.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BuildSettings.h"

namespace emu {

// Backs the flash addresses with anonymous host memory and fills it with erased bytes and a
// default BVDT. Get maps the range on its first call and then runs Reset; Bytes and Bvdt turn
// fixed addresses into pointers, so these are usable only once Get has run. The assertions keep
// the table inside the window, which the copies into Bvdt rely on.
static_assert(BvdtBaseAddress >= FlashBaseAddress &&
                  BvdtBaseAddress + BvdtSize <= FlashBaseAddress + FlashWindow::kSize,
              "the BVDT lies inside the flash window");
static_assert(sizeof(kDefaultBvdt) == BvdtSize, "default BVDT size");

namespace {
std::uint8_t *MapWindow() {
  void *Want = (void *)(uintptr_t)FlashBaseAddress;
  void *Got =
      mmap(Want, FlashWindow::kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint and may map
  // elsewhere, so a misplaced mapping is released before the abort.
  if (Got != Want) {
    if (Got != MAP_FAILED) {
      munmap(Got, FlashWindow::kSize);
    }
    std::fprintf(stderr, "emulated flash: cannot map 0x%llx bytes at 0x%llx\n", (unsigned long long)FlashWindow::kSize,
                 (unsigned long long)FlashBaseAddress);
    std::abort();
  }
  return static_cast<std::uint8_t *>(Got);
}
}  // namespace

FlashWindow &FlashWindow::Get() {
  static FlashWindow Window;
  static bool Mapped = false;
  if (!Mapped) {
    MapWindow();
    Mapped = true;
    Window.Reset();
  }
  return Window;
}

uint64_t FlashWindow::Base() const { return FlashBaseAddress; }
std::uint8_t *FlashWindow::Bytes() const { return reinterpret_cast<std::uint8_t *>((uintptr_t)FlashBaseAddress); }
uint64_t FlashWindow::BvdtOffset() const { return BvdtBaseAddress - FlashBaseAddress; }

void FlashWindow::Reset() {
  std::memset(Bytes(), kErased, kSize);
  std::memcpy(Bvdt(), kDefaultBvdt, sizeof(kDefaultBvdt));
}

// Requiring the exact size means no tail of the old table survives the copy.
bool FlashWindow::SetBvdt(const void *Table, std::size_t Count) {
  if (Table == nullptr || Count != BvdtSize) {
    return false;
  }
  std::memcpy(Bvdt(), Table, Count);
  return true;
}

}  // namespace emu
