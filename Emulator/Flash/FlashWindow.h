// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated flash window: real host memory at FlashBaseAddress, so driver
// code reads the BVDT (and whatever else lives in flash) through the same
// pointers as on hardware. One window per process, mapped on first use; its
// content starts as erased flash holding the default BVDT at BvdtBaseAddress.
// Flash-part models on the device bus use Base(), Size() and Bytes().
#pragma once

#include <cstddef>
#include <cstdint>

namespace emu {

class FlashWindow {
 public:
  static constexpr uint64_t kSize = 0x800000;  // 8 MiB
  static constexpr std::uint8_t kErased = 0xFF;

  // The process's window; aborts when the address range cannot be had.
  static FlashWindow &Get();

  uint64_t Base() const;
  uint64_t Size() const { return kSize; }
  std::uint8_t *Bytes() const;

  // Offset of the running BIOS's BVDT inside the window.
  uint64_t BvdtOffset() const;
  std::uint8_t *Bvdt() const { return Bytes() + BvdtOffset(); }

  // Erased flash with the default BVDT.
  void Reset();
  // Replaces the table; false (nothing changed) unless Bytes is exactly BvdtSize long.
  bool SetBvdt(const void *Table, std::size_t Bytes);

 private:
  FlashWindow() = default;
};

// The build's default table (product "Tavro", BIOS version "11.16", ...).
extern const std::uint8_t kDefaultBvdt[512];

}  // namespace emu
