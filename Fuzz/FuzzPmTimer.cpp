// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the chipset answers to the TSC calibration, at random: the LPC
// bridge's ACPI base and decode-control registers (and whether it takes the
// driver's writes), the power-management timer's readings, and how far the
// TSC moves per read. After the given readings the timer counts on by a given
// step, or stops. The calibration must end within its read limits, put the PCI
// address port back as it found it, and measure nothing from a timer that
// never moved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "FuzzPlatform.h"
#include "TscTimer/TscTimer.h"

namespace {

struct Chipset {
  uint32_t AddressPort = 0;
  uint16_t AcpiBase = 0;
  uint8_t AcpiControl = 0;
  bool TakesWrites = true;
  std::vector<uint32_t> Readings;
  size_t Next = 0;
  uint32_t Timer = 0;
  uint32_t Step = 0;  // 0: the timer stops after its readings
  uint64_t TimerReads = 0;
  uint64_t Tsc = 0;
  uint32_t TscStep = 1;
  bool Interrupts = true;

  uint32_t ReadTimer() {
    TimerReads++;
    if (Next < Readings.size()) {
      Timer = Readings[Next++];
    } else {
      Timer += Step;
    }
    return Timer;
  }
  // The LPC bridge is bus 0, device 31, function 0.
  bool AddressesBridge() const { return (AddressPort & 0x80FFFF00U) == 0x8000F800U; }
  uint32_t ConfigDword() const {
    if (!AddressesBridge()) {
      return 0xFFFFFFFFU;
    }
    switch (AddressPort & 0xFC) {
      case 0x40:
        return AcpiBase;
      case 0x44:
        return AcpiControl;
      default:
        return 0;
    }
  }
  void WriteConfig(uint16_t Port, uint32_t Width, uint32_t Value) {
    if (!AddressesBridge() || !TakesWrites) {
      return;
    }
    unsigned Shift = 8 * (Port - 0xCFC);
    uint32_t Mask = (Width == 4 ? 0xFFFFFFFFU : ((1U << (8 * Width)) - 1)) << Shift;
    uint32_t Dword = (ConfigDword() & ~Mask) | ((Value << Shift) & Mask);
    if ((AddressPort & 0xFC) == 0x40) {
      AcpiBase = (uint16_t)Dword;
    } else if ((AddressPort & 0xFC) == 0x44) {
      AcpiControl = (uint8_t)Dword;
    }
  }
};

Chipset gChipset;

uint32_t ReadPort(uint16_t Port, uint32_t Width) {
  Chipset &C = gChipset;
  if (Port == 0xCF8 && Width == 4) {
    return C.AddressPort;
  }
  if (Port >= 0xCFC && Port < 0xD00) {
    uint32_t Value = C.ConfigDword() >> (8 * (Port - 0xCFC));
    return Width == 4 ? Value : Value & ((1U << (8 * Width)) - 1);
  }
  bool Decoded = (C.AcpiControl & 0x80) != 0;
  if (Decoded && Width == 4 && Port == (uint16_t)((C.AcpiBase & 0xFF80) + 8)) {
    return C.ReadTimer();
  }
  return Width == 4 ? 0xFFFFFFFFU : (1U << (8 * Width)) - 1;
}

void WritePort(uint16_t Port, uint32_t Width, uint32_t Value) {
  if (Port == 0xCF8 && Width == 4) {
    gChipset.AddressPort = Value;
  } else if (Port >= 0xCFC && Port < 0xD00) {
    gChipset.WriteConfig(Port, Width, Value);
  }
}

emu::Platform &Board() {
  static emu::Platform *Machine = [] {
    emu::Platform *M = NewFuzzPlatform();
    M->Bus().AddPorts("chipset", 0, 0x10000, ReadPort, WritePort);
    M->Bus().SetTscReader([] { return gChipset.Tsc += gChipset.TscStep; });
    M->Bus().SetPauseHook([] {});
    M->Bus().SetInterruptFlagModel([] { return gChipset.Interrupts; }, [](bool On) { gChipset.Interrupts = On; });
    HalHostConnect(emu::DeviceBus::HostTable());
    ServiceTablesStartup(nullptr, M->SystemTable());
    return M;
  }();
  return *Machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Board();
  FuzzedDataProvider Input(Data, Size);
  gChipset = Chipset();
  gChipset.AddressPort = Input.ConsumeIntegral<uint32_t>();
  gChipset.AcpiBase = Input.ConsumeIntegral<uint16_t>();
  gChipset.AcpiControl = Input.ConsumeIntegral<uint8_t>();
  // A bridge that ignores the driver's writes leaves the timer reading all ones,
  // which costs the driver's whole stuck-read limit: now and then only.
  gChipset.TakesWrites = Input.ConsumeIntegralInRange<uint8_t>(0, 15) != 15;
  // Steps large enough to come round the 24-bit count in a few thousand reads
  // (the given readings may leave it just behind where the wait started); now
  // and then a timer that stops.
  // (Spent input reads as the smallest values, so a short input gets a live timer.)
  gChipset.Step = Input.ConsumeIntegralInRange<uint8_t>(0, 63) == 63 ? 0 : Input.ConsumeIntegralInRange<uint32_t>(0x800, 0x10000);
  gChipset.TscStep = Input.ConsumeIntegral<uint32_t>();
  gChipset.Timer = Input.ConsumeIntegral<uint32_t>();
  while (Input.remaining_bytes() >= 4 && gChipset.Readings.size() < 256) {
    gChipset.Readings.push_back(Input.ConsumeIntegral<uint32_t>());
  }
  const uint32_t AddressBefore = gChipset.AddressPort;
  bool Moved = false;
  for (size_t I = 1; I < gChipset.Readings.size(); I++) {
    Moved |= ((gChipset.Readings[I] ^ gChipset.Readings[0]) & PM_TIMER_MASK) != 0;
  }
  Moved |= gChipset.Step != 0;

  UINT64 Hz = MeasureTscFrequency();

  if (gChipset.AddressPort != AddressBefore) {
    fprintf(stderr, "the PCI address port was not put back\n");
    abort();
  }
  if (gChipset.TimerReads > 2 * ((uint64_t)PmTimerReadLimit + 1) + 1) {
    fprintf(stderr, "the calibration read the timer %llu times\n", (unsigned long long)gChipset.TimerReads);
    abort();
  }
  if (!Moved && Hz != 0) {
    fprintf(stderr, "a timer that never moved gave %llu Hz\n", (unsigned long long)Hz);
    abort();
  }
  return 0;
}
