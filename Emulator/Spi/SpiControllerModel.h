// SPDX-License-Identifier: BSD-2-Clause-Patent
// The chipset's SPI flash controller as a device model: the register file at
// root-complex base + 0x3800 with the controller's semantics (write-one-to-
// clear status, go bits that run a cycle, descriptor observability), software-
// and hardware-sequencing cycles run on the attached part, a flash descriptor
// a test configures, and a trace of every access the driver makes.
//
// The lock-downs are those of the ICH9 to 9-series SPI interface (Intel
// ICH9/ICH10, 5- to 9-series PCH datasheets): HSFS bit 15 (FLOCKDN), set by
// writing 1 and cleared only by a reset, makes PREOP, OPTYPE, OPMENU and
// PR0-PR4 ignore writes; LVSCC bit 23 (VCL) does the same for LVSCC and
// UVSCC. A cycle at an address inside a protected range (PRx with WPE for a
// write or erase, RPE for a read) is refused: FCERR, nothing reaches the part
// and the data registers keep their content. A cycle whose opcode type sends
// no address (a chip erase) is not checked against the ranges.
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

#include "Chipset/LpcBridge.h"
#include "Core/RecordLog.h"
#include "FlashParts/SpiFlashPart.h"

namespace emu {

struct SpiDescriptor {
  bool Valid = true;
  unsigned ComponentCount = 1;  // 1-4
  uint8_t Density1 = 4;         // code k: 512 KiB << k, in the generation's field width
  uint8_t Density2 = 0;
  // The component section's dword 0 as the flash holds it, instead of the two codes.
  std::optional<uint32_t> ComponentDword0;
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

// What platform firmware programs before it locks the opcode registers.
struct SpiOpcodeMenu {
  uint16_t Prefixes;  // PREOP, prefix 0 in the low byte
  uint16_t Types;     // OPTYPE: 2 bits an entry, bit 0 write, bit 1 address
  uint8_t Opcodes[8];
};

class SpiController {
 public:
  static constexpr uint32_t kSpiOffset = 0x3800;     // in the root-complex block
  static constexpr uint32_t kRegisterBytes = 0x200;  // the SPI register window
  static constexpr uint32_t kBlockBytes = 0x4000;    // the root-complex block

  // Registers is the memory of the register window (kRegisterBytes).
  explicit SpiController(uint8_t *Registers, const ChipsetGeneration &Generation = kIch10);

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

  // What platform firmware does through the registers before the driver
  // loads: program the menu, and also set FLOCKDN; write LVSCC/UVSCC with VCL set;
  // set protected range Index (0-4) to base and limit (flash byte addresses,
  // 4 KiB granular) with write and read protection as given.
  void ProgramMenu(const SpiOpcodeMenu &Menu);
  void LockDown(const SpiOpcodeMenu &Menu);
  void LockComponentCapabilities(uint32_t Lvscc, uint32_t Uvscc);
  void SetProtectedRange(unsigned Index, uint32_t Base, uint32_t Limit, bool WriteProtect, bool ReadProtect);
  // A platform reset: both locks, the protected ranges and the menu cleared.
  void Reset();
  // Another generation's field widths for the descriptor and the ranges.
  void SetGeneration(const ChipsetGeneration &Generation);
  bool LockedDown() const { return (mRegs[kHsfs + 1] & 0x80) != 0; }
  bool CapabilitiesLocked() const { return (mRegs[kLvscc + 2] & 0x80) != 0; }

  uint32_t Register32(uint32_t Offset) const;
  uint16_t Register16(uint32_t Offset) const;
  uint8_t Register8(uint32_t Offset) const { return mRegs[Offset]; }
  const ChipsetGeneration &Generation() const { return *mGeneration; }

  const std::vector<SpiAccess> &Trace() const { return mTrace; }
  void ClearTrace() { mTrace.clear(); }
  unsigned SoftwareCycles() const { return mSoftwareCycles; }
  unsigned HardwareCycles() const { return mHardwareCycles; }

 private:
  static constexpr uint32_t kHsfs = 0x04;
  static constexpr uint32_t kLvscc = 0xC4;

  void WriteByte(uint32_t Offset, uint8_t Value);
  bool Protected(uint32_t Address, bool Write) const;
  void RunSoftwareCycle();
  void RunHardwareCycle();
  void StartCycle(bool Hardware, uint8_t EndBits);
  void PollStatus(bool Hardware);
  void RefreshObservedDword();
  uint32_t DescriptorDword(uint32_t Section, uint32_t Index) const;
  void Store32(uint32_t Offset, uint32_t Value);

  uint8_t *mRegs;
  const ChipsetGeneration *mGeneration;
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
