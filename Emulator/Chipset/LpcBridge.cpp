// SPDX-License-Identifier: BSD-2-Clause-Patent
// Configuration space of the LPC bridge and the two ways firmware reaches it.
#include "Chipset/LpcBridge.h"

#include "BuildSettings.h"
#include "Chipset/Processor.h"
#include "Core/DeviceBus.h"

namespace emu {

namespace {
// Models one function's configuration space behind two paths. The port path latches an address at
// 0xCF8 and then moves data through 0xCFC, while the memory path takes the register from the
// address itself; both end in ConfigRead and ConfigWrite, which keep the log. Set-up through
// SetRegister skips the log and the write masks. The ACPI base and decode state are worked out
// from the same bytes on each call, so a driver's write shows at once.
constexpr uint32_t AllOnes(uint32_t Width) { return Width >= 4 ? 0xFFFFFFFFU : (1U << (8 * Width)) - 1; }
constexpr uint64_t kBusSpan = 1ULL << 20;  // bus 0 only: 32 devices x 8 functions x 4 KiB
}  // namespace

LpcBridge::LpcBridge(Processor &Cpu) : mCpu(Cpu) {
  SetRegister(0x00, 2, kVendorId);
  SetGeneration(kIch10);
  SetRegister(0x0A, 2, 0x0601);  // ISA bridge
  SetRegister(0x40, 2, 0x0001);  // I/O space indicator; no base, decoding off
  SetRegister(0xDC, 1, 0x00);
}

void LpcBridge::Attach(DeviceBus &Bus) {
  Bus.AddPorts(
      "PCI configuration ports", kAddressPort, 8,
      [this](uint16_t Port, uint32_t Width) { return PortRead(Port, Width); },
      [this](uint16_t Port, uint32_t Width, uint32_t Value) { PortWrite(Port, Width, Value); });
  Bus.AddMmio(
      "PCI configuration space (bus 0)", PciExpressBase, kBusSpan,
      [this](uint64_t Address, uint32_t Width) { return MmioRead(Address, Width); },
      [this](uint64_t Address, uint32_t Width, uint64_t Value) { MmioWrite(Address, Width, Value); });
}

void LpcBridge::SetGeneration(const ChipsetGeneration &Generation) {
  mGeneration = &Generation;
  SetRegister(0x02, 2, Generation.LpcDeviceId);
  if (Generation.SpiPlace == SpiBlockPlace::PciFunction5) {
    SetRegister(0xF0, 4, 0);
  }
}

void LpcBridge::SetRegister(uint32_t Register, uint32_t Width, uint32_t Value) {
  // Low byte first: 0x0601 at 0x0A stores 0x01 at 0x0A and 0x06 at 0x0B. Bytes past the end of
  // mConfig are dropped.
  for (uint32_t I = 0; I < Width && Register + I < mConfig.size(); I++) {
    mConfig[Register + I] = (uint8_t)(Value >> (8 * I));
  }
}

uint32_t LpcBridge::Register(uint32_t Register, uint32_t Width) const {
  uint32_t Value = 0;
  for (uint32_t I = 0; I < Width && Register + I < mConfig.size(); I++) {
    Value |= (uint32_t)mConfig[Register + I] << (8 * I);
  }
  return Value;
}

void LpcBridge::SetAcpiBase(uint16_t Base, bool DecodeEnabled) {
  SetRegister(0x40, 2, (Base & 0xFF80U) | 1U);
  // Only bit 7 changes; the rest of register 0x44 keeps its value.
  SetRegister(0x44, 1, DecodeEnabled ? (Register(0x44, 1) | 0x80U) : (Register(0x44, 1) & ~0x80U));
}

bool LpcBridge::AcpiDecodeEnabled() const { return mPresent && (Register(0x44, 1) & 0x80U) != 0; }
uint16_t LpcBridge::AcpiBase() const { return (uint16_t)(Register(0x40, 2) & 0xFF80U); }

size_t LpcBridge::Writes() const {
  size_t Count = 0;
  for (const PciConfigAccess &A : mLog) {
    Count += A.Type == PciConfigAccess::Write;
  }
  return Count;
}

uint32_t LpcBridge::ConfigRead(uint32_t Register, uint32_t Width, PciConfigAccess::Path Via) {
  // An absent bridge gives all ones, while an offset past the 256 bytes of a present one gives
  // zero. The parameter hides the method of the same name, hence this->.
  uint32_t Value = !mPresent ? AllOnes(Width) : Register < mConfig.size() ? this->Register(Register, Width) : 0;
  mLog.push_back({PciConfigAccess::Read, Via, Register, Width, Value, mCpu.InterruptsEnabled()});
  return Value;
}

void LpcBridge::ConfigWrite(uint32_t Register, uint32_t Width, uint32_t Value, PciConfigAccess::Path Via) {
  // Logs the value as the driver sent it, before any mask, and also logs writes that an absent
  // bridge ignores.
  mLog.push_back({PciConfigAccess::Write, Via, Register, Width, Value, mCpu.InterruptsEnabled()});
  if (mPresent && Register < mConfig.size()) {
    StoreMasked(Register, Width, Value);
  }
}

void LpcBridge::StoreMasked(uint32_t Register, uint32_t Width, uint32_t Value) {
  for (uint32_t I = 0; I < Width && Register + I < mConfig.size(); I++) {
    uint32_t Offset = Register + I;
    uint8_t Byte = (uint8_t)(Value >> (8 * I));
    if (Offset < 0x04) {
      continue;  // identification is read-only
    }
    if (Offset >= 0xF0 && Offset < 0xF4 && mGeneration->SpiPlace == SpiBlockPlace::PciFunction5) {
      continue;  // reserved: no root-complex block to point at
    }
    if (Offset == 0x40) {
      Byte = (uint8_t)((Byte & 0x80U) | 0x01U);  // base bit 7 and the I/O indicator
    }
    mConfig[Offset] = Byte;
  }
}

int64_t LpcBridge::SelectedRegister() const {
  // Bit 31 is the enable bit of the address register; without it the data ports select nothing.
  if ((mAddress & 0x80000000U) == 0) {
    return -1;
  }
  uint32_t Bus = (mAddress >> 16) & 0xFF, Device = (mAddress >> 11) & 0x1F, Function = (mAddress >> 8) & 0x7;
  if (Bus != kBus || Device != kDevice || Function != kFunction) {
    return -1;
  }
  return mAddress & 0xFC;
}

uint32_t LpcBridge::PortRead(uint16_t Port, uint32_t Width) {
  if (Port < kDataPort) {
    // Only a doubleword access at 0xCF8 reaches the address register.
    return Port == kAddressPort && Width == 4 ? mAddress : AllOnes(Width);
  }
  int64_t Base = SelectedRegister();
  if (Base < 0) {
    return AllOnes(Width);
  }
  // The data port's distance from 0xCFC picks the byte: with 0x8000F8DC latched, a read at 0xCFD
  // reaches register 0xDD.
  return ConfigRead((uint32_t)Base + (Port - kDataPort), Width, PciConfigAccess::Ports);
}

void LpcBridge::PortWrite(uint16_t Port, uint32_t Width, uint32_t Value) {
  if (Port < kDataPort) {
    if (Port == kAddressPort && Width == 4) {
      mAddress = Value;
    }
    return;
  }
  int64_t Base = SelectedRegister();
  if (Base >= 0) {
    ConfigWrite((uint32_t)Base + (Port - kDataPort), Width, Value, PciConfigAccess::Ports);
  }
}

uint64_t LpcBridge::MmioRead(uint64_t Address, uint32_t Width) {
  uint64_t Offset = Address - PciExpressBase;
  // The offset's bits from 12 up hold device and function. Device 31, function 0 gives 0xF8, so
  // the bridge's page starts at offset 0xF8000.
  if ((Offset >> 12) != ((kDevice << 3) | kFunction)) {
    return AllOnes(Width);
  }
  return ConfigRead((uint32_t)(Offset & 0xFFF), Width, PciConfigAccess::Mmio);
}

void LpcBridge::MmioWrite(uint64_t Address, uint32_t Width, uint64_t Value) {
  uint64_t Offset = Address - PciExpressBase;
  if ((Offset >> 12) == ((kDevice << 3) | kFunction)) {
    ConfigWrite((uint32_t)(Offset & 0xFFF), Width, (uint32_t)Value, PciConfigAccess::Mmio);
  }
}

}  // namespace emu
