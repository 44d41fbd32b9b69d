// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset's SPI flash controller as a device model: the register file at
// root-complex base + 0x3800 with the controller's semantics (write-one-to-
// clear status, go bits that run a cycle, descriptor observability), software-
// and hardware-sequencing cycles run on the attached part, a flash descriptor
// a test configures, and a trace of every access the driver makes.
//
// The register storage is the memory behind the register addresses: code that
// reads a register's address as plain memory (as the S3 boot script does)
// sees what the registers hold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FlashParts/SpiFlashPart.h"
#include "../Core/RecordLog.h"

namespace emu {

struct SpiDescriptor {
  bool Valid = true;
  unsigned ComponentCount = 1;  // 1-4
  uint8_t Density1 = 4;         // code k: 512 KiB << k; 8-15 out of range
  uint8_t Density2 = 0;
  uint32_t MasterDword0 = 0;  // first master record; bits 24-27 grant writes
  uint32_t Bfpr = 0;          // BIOS region: base bits 14:0, limit bits 30:16 (4 KiB units)
};

struct SpiAccess {
  bool Write;
  unsigned Width;   // bits: 8, 16 or 32
  uint32_t Offset;  // from the SPI base
  uint32_t Value;
};

// "write 32 0x98 0x00059F03"
std::string FormatSpiAccess(const SpiAccess &Access);

class SpiController {
 public:
  static constexpr uint32_t kSpiOffset = 0x3800;     // in the root-complex block
  static constexpr uint32_t kRegisterBytes = 0x200;  // the SPI register window
  static constexpr uint32_t kBlockBytes = 0x4000;    // the root-complex block

  // Registers is the memory of the register window (kRegisterBytes).
  explicit SpiController(uint8_t *Registers);

  void SetDescriptor(const SpiDescriptor &Descriptor);
  const SpiDescriptor &Descriptor() const { return mDescriptor; }
  void AttachPart(std::shared_ptr<SpiFlashPart> Part) { mPart = std::move(Part); }
  SpiFlashPart *Part() const { return mPart.get(); }

  // Accesses as the bus delivers them; Width in bytes.
  uint64_t Read(uint32_t Offset, unsigned Width);
  void Write(uint32_t Offset, unsigned Width, uint64_t Value);

  // Test set-up of the status registers and of how cycles end.
  void SetSoftwareStatus(uint8_t Ssfs);                      // e.g. a stale done bit
  void SetHardwareStatus(uint16_t Hsfs);                     // bits 0-2 and 5
  void SetBusyPolls(unsigned Polls) { mBusyPolls = Polls; }  // status reads a cycle stays in progress
  void SetStuckBusy(bool Stuck);                             // cycle-in-progress never clears
  // Status bits (done, error, access error) the next cycle ends with instead of done.
  void ForceNextCycleEnd(uint8_t SoftwareStatusBits) { mForcedEnd = SoftwareStatusBits; }

  uint32_t Register32(uint32_t Offset) const;
  uint16_t Register16(uint32_t Offset) const;
  uint8_t Register8(uint32_t Offset) const { return mRegs[Offset]; }

  const std::vector<SpiAccess> &Trace() const { return mTrace; }
  void ClearTrace() { mTrace.clear(); }
  unsigned SoftwareCycles() const { return mSoftwareCycles; }
  unsigned HardwareCycles() const { return mHardwareCycles; }

 private:
  void WriteByte(uint32_t Offset, uint8_t Value);
  void RunSoftwareCycle();
  void RunHardwareCycle();
  void StartCycle(bool Hardware, uint8_t EndBits);
  void PollStatus(bool Hardware);
  void RefreshObservedDword();
  uint32_t DescriptorDword(uint32_t Section, uint32_t Index) const;
  void Store32(uint32_t Offset, uint32_t Value);

  uint8_t *mRegs;
  SpiDescriptor mDescriptor;
  std::shared_ptr<SpiFlashPart> mPart;
  RecordLog<SpiAccess> mTrace;
  unsigned mBusyPolls = 0;
  bool mStuckBusy = false;
  std::optional<uint8_t> mForcedEnd;
  // A cycle still in progress: which mode, the status reads left, the bits it ends with.
  bool mPending = false;
  bool mPendingHardware = false;
  unsigned mPollsLeft = 0;
  uint8_t mPendingEnd = 0;
  unsigned mSoftwareCycles = 0;
  unsigned mHardwareCycles = 0;
};

}  // namespace emu
