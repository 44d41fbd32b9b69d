// SPDX-License-Identifier: BSD-2-Clause-Patent
// The LPC bridge at PCI bus 0, device 31, function 0: 256 bytes of
// configuration space reachable through the legacy 0xCF8/0xCFC mechanism and
// through memory-mapped configuration space (bus 0 at PciExpressBase, on the
// MMIO bus only). Other functions read as absent (all ones). Without a bridge
// (as on QEMU's pc machine) every configuration read gives all ones.
//
// Registers with meaning here: 0x40 ACPI I/O base (bits 15:7 writable, bit 0
// reads 1), 0x44 ACPI control (bit 7 decode enable), 0xDC BIOS control, 0xF0
// root-complex base. Every configuration access is logged with the state of
// the interrupt flag at that moment.
//
// The bridge is one chipset generation: its device ID, and where that
// generation keeps its SPI flash controller and how wide its flash
// descriptor's fields are (Intel ICH7, ICH9/ICH10, 7-, 8- and 100-series PCH
// datasheets, SPI and LPC chapters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Core/RecordLog.h"

namespace emu {

class DeviceBus;
class Processor;

// Where a generation's SPI controller registers are.
enum class SpiBlockPlace {
  RootComplex3800,  // ICH9 to 9-series: root-complex block + 0x3800
  RootComplex3020,  // ICH7/ICH8: root-complex block + 0x3020, another register layout
  PciFunction5,     // 100-series on: PCI 0:31.5, no root-complex block (LPC 0xF0 reserved, reads 0)
};

struct ChipsetGeneration {
  const char *Name;
  uint16_t LpcDeviceId;
  unsigned DensityBits;  // each component density field of the descriptor: 3 (codes 0-5) or 4 (0-7)
  unsigned RegionBits;   // base and limit of BFPR, FREG and PRx, in 4 KiB units: 13 or 15
  SpiBlockPlace SpiPlace;
};

// ICH7 (82801GB) has no flash descriptor at all.
inline constexpr ChipsetGeneration kIch7 = {"ich7", 0x27B8, 3, 13, SpiBlockPlace::RootComplex3020};
inline constexpr ChipsetGeneration kIch10 = {"ich10", 0x3A18, 3, 13, SpiBlockPlace::RootComplex3800};
inline constexpr ChipsetGeneration kPch7 = {"pch7", 0x1E44, 3, 13, SpiBlockPlace::RootComplex3800};   // Z77
inline constexpr ChipsetGeneration kPch8 = {"pch8", 0x8C44, 4, 15, SpiBlockPlace::RootComplex3800};   // Z87
inline constexpr ChipsetGeneration kPch100 = {"pch100", 0xA145, 4, 15, SpiBlockPlace::PciFunction5};  // Z170

struct PciConfigAccess {
  enum Kind { Read, Write } Type;
  enum Path { Ports, Mmio } Via;
  uint32_t Register;  // offset within the function's space
  uint32_t Width;
  uint32_t Value;
  bool InterruptsEnabled;
};

class LpcBridge {
 public:
  static constexpr uint16_t kAddressPort = 0xCF8;
  static constexpr uint16_t kDataPort = 0xCFC;
  static constexpr uint32_t kBus = 0, kDevice = 31, kFunction = 0;
  static constexpr uint16_t kVendorId = 0x8086;

  // An ICH10 bridge unless told otherwise.
  explicit LpcBridge(Processor &Cpu);
  // Device ID and register 0xF0 as Generation has them (0xF0 reads 0 where
  // there is no root-complex block).
  void SetGeneration(const ChipsetGeneration &Generation);
  const ChipsetGeneration &Generation() const { return *mGeneration; }
  // Ports 0xCF8-0xCFF and bus 0 of the memory-mapped configuration space.
  void Attach(DeviceBus &Bus);

  // A board without the bridge: every configuration read gives all ones.
  void SetPresent(bool Present) { mPresent = Present; }
  bool Present() const { return mPresent; }

  // Direct set-up by tests and the platform (not logged, no write masks).
  void SetRegister(uint32_t Register, uint32_t Width, uint32_t Value);
  uint32_t Register(uint32_t Register, uint32_t Width) const;
  void SetRootComplexBase(uint32_t Value) { SetRegister(0xF0, 4, Value); }
  void SetAcpiBase(uint16_t Base, bool DecodeEnabled);

  // The ACPI I/O block's base when decoding is on (register 0x44 bit 7).
  bool AcpiDecodeEnabled() const;
  uint16_t AcpiBase() const;

  uint32_t AddressPort() const { return mAddress; }
  const std::vector<PciConfigAccess> &Log() const { return mLog; }
  void ClearLog() { mLog.clear(); }
  std::size_t Writes() const;

  // A configuration access as the bus delivers it; Register is the function's offset.
  uint32_t ConfigRead(uint32_t Register, uint32_t Width, PciConfigAccess::Path Via);
  void ConfigWrite(uint32_t Register, uint32_t Width, uint32_t Value, PciConfigAccess::Path Via);

 private:
  uint32_t PortRead(uint16_t Port, uint32_t Width);
  void PortWrite(uint16_t Port, uint32_t Width, uint32_t Value);
  uint64_t MmioRead(uint64_t Address, uint32_t Width);
  void MmioWrite(uint64_t Address, uint32_t Width, uint64_t Value);
  // Offset in the bridge's space for the address port's current value, or -1.
  int64_t SelectedRegister() const;
  void StoreMasked(uint32_t Register, uint32_t Width, uint32_t Value);

  Processor &mCpu;
  const ChipsetGeneration *mGeneration = &kIch10;
  std::array<uint8_t, 256> mConfig{};
  bool mPresent = true;
  uint32_t mAddress = 0;
  RecordLog<PciConfigAccess> mLog;
};

}  // namespace emu
