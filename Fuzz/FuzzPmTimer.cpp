// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the chipset answers to the TSC calibration, at random: the LPC
// bridge's ACPI base and decode-control registers (and whether it takes the
// driver's writes), the power-management timer's readings, and how far the
// TSC moves per read. After the given readings the timer counts on by a given
// step; or it never moves, or stops inside the window. The calibration must
// end within its read limits, put the PCI address port back as it found it,
// and measure nothing from a timer that never moved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzPlatform.h"
#include "HostBus.h"
#include "ServiceSteps.h"
#include "TscTimer/TscMeasure.h"
#include "TscTimer/TscTimer.h"

namespace {

constexpr uint16_t kIgnoresWrites = 0xFFFF, kTimerStops = 0xFFFE, kTimerStopsInTheWindow = 0xFFFD;
constexpr size_t kMaxReadings = 256;

// The model below answers every read of the calibration loop; its own
// branches tell the fuzzer nothing the driver's do not, so it is built
// without coverage.
#define MODEL __attribute__((no_sanitize("coverage")))

struct Chipset {
  uint32_t AddressPort = 0;
  uint16_t AcpiBase = 0;
  uint8_t AcpiControl = 0;
  bool TakesWrites = true;
  uint32_t Readings[kMaxReadings];
  size_t ReadingCount = 0;
  size_t Next = 0;
  uint32_t Timer = 0;
  uint32_t Step = 0;
  uint64_t MovingReads = UINT64_MAX;  // after this many reads the timer stops
  uint64_t TimerReads = 0;
  uint64_t Tsc = 0;
  uint32_t TscStep = 1;
  bool Interrupts = true;

  MODEL uint32_t ReadTimer() {
    TimerReads++;
    if (Next < ReadingCount) {
      Timer = Readings[Next++];
    } else if (TimerReads <= MovingReads) {
      Timer += Step;
    }
    return Timer;
  }
  // The LPC bridge is bus 0, device 31, function 0.
  MODEL bool AddressesBridge() const { return (AddressPort & 0x80FFFF00U) == 0x8000F800U; }
  MODEL uint32_t ConfigDword() const {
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
  MODEL void WriteConfig(uint16_t Port, uint32_t Width, uint32_t Value) {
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

MODEL uint32_t ReadPort(uint16_t Port, uint32_t Width) {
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

MODEL void WritePort(uint16_t Port, uint32_t Width, uint32_t Value) {
  if (Port == 0xCF8 && Width == 4) {
    gChipset.AddressPort = Value;
  } else if (Port >= 0xCFC && Port < 0xD00) {
    gChipset.WriteConfig(Port, Width, Value);
  }
}

MODEL UINT32 ValidWidth(UINT32 Width) {
  if (Width != 1 && Width != 2 && Width != 4) {
    fprintf(stderr, "I/O access of %u bytes\n", (unsigned)Width);
    abort();
  }
  return Width;
}

// The calibration reads the timer, the TSC and the pause hint up to its whole
// stuck-read limit for one input: the harness answers those straight from the
// chipset model above instead of through the platform's device bus (whose
// port lookup and std::function calls took most of a run); memory accesses
// and the control registers still go to the platform (the table's context is
// its bus, which these callbacks do not need).
MODEL UINT32 BusIoRead(VOID *, UINT16 Port, UINT32 Width) { return ReadPort(Port, ValidWidth(Width)); }
MODEL VOID BusIoWrite(VOID *, UINT16 Port, UINT32 Width, UINT32 Value) { WritePort(Port, ValidWidth(Width), Value); }
MODEL BOOLEAN BusGetInterruptFlag(VOID *) { return gChipset.Interrupts; }
MODEL VOID BusSetInterruptFlag(VOID *, BOOLEAN On) { gChipset.Interrupts = On; }
MODEL UINT64 BusReadTsc(VOID *) { return gChipset.Tsc += gChipset.TscStep; }
MODEL VOID BusPause(VOID *) {}

HOST_HARDWARE_BUS ChipsetBus(emu::Platform &Machine) {
  HOST_HARDWARE_BUS Bus = *Machine.Bus().HostTable();
  Bus.IoRead = BusIoRead;
  Bus.IoWrite = BusIoWrite;
  Bus.GetInterruptFlag = BusGetInterruptFlag;
  Bus.SetInterruptFlag = BusSetInterruptFlag;
  Bus.ReadTsc = BusReadTsc;
  Bus.Pause = BusPause;
  return Bus;
}

void Board() {
  static const HOST_HARDWARE_BUS Bus = [] {
    emu::Platform *M = NewFuzzPlatform();
    StartServiceSteps(M->SystemTable());
    return ChipsetBus(*M);
  }();
  HalHostConnect(&Bus);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Board();
  FuzzedDataProvider Input(Data, Size);
  gChipset = {};
  gChipset.AddressPort = Input.ConsumeIntegral<uint32_t>();
  gChipset.AcpiBase = Input.ConsumeIntegral<uint16_t>();
  gChipset.AcpiControl = Input.ConsumeIntegral<uint8_t>();
  // A timer that stops costs the driver its whole stuck-read limit, a hundred
  // live inputs' time, so how often the fuzzer runs one sets the target's
  // rate. One 16-bit selector value each (rarely made by a mutation) gives a
  // bridge that ignores the driver's writes (the timer then reads all ones
  // unless decoding was on already), a timer that never moves, and one that
  // stops inside the window; the two stopping timers ignore the rest of the
  // input, so that each is one behaviour the corpus keeps one input of.
  // Every other value, and a spent input, gives a bridge that takes the
  // writes and a timer that counts on after its readings. Steps are large
  // enough to come round the 24-bit count in a few thousand reads (the given
  // readings may leave it just behind where the wait started).
  const uint16_t Kind = Input.ConsumeIntegral<uint16_t>();
  gChipset.TakesWrites = Kind != kIgnoresWrites;
  if (Kind == kTimerStops || Kind == kTimerStopsInTheWindow) {
    // One tick a read opens the window at once; it closes never.
    gChipset.Step = 1;
    gChipset.MovingReads = Kind == kTimerStops ? 0 : 16;
  } else {
    gChipset.Step = Input.ConsumeIntegralInRange<uint32_t>(0x800, 0x10000);
    gChipset.TscStep = Input.ConsumeIntegral<uint32_t>();
    gChipset.Timer = Input.ConsumeIntegral<uint32_t>();
    while (Input.remaining_bytes() >= 4 && gChipset.ReadingCount < kMaxReadings) {
      gChipset.Readings[gChipset.ReadingCount++] = Input.ConsumeIntegral<uint32_t>();
    }
  }
  const uint32_t AddressBefore = gChipset.AddressPort;
  bool Moved = gChipset.MovingReads != 0;
  for (size_t I = 1; I < gChipset.ReadingCount; I++) {
    Moved |= ((gChipset.Readings[I] ^ gChipset.Readings[0]) & PM_TIMER_MASK) != 0;
  }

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
