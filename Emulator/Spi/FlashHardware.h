// SPDX-License-Identifier: BSD-2-Clause-Patent
// The flash hardware of the emulated machine: the root-complex register block
// as real memory at a fixed low address with the SPI controller at +0x3800
// on the device bus (on the generations that have it there; elsewhere the
// controller is kept off the bus and the block is plain memory), the SPI part
// fitted behind it, and a memory-mapped part
// slot at the top of the flash window. The bus callbacks own the models, so
// they live exactly as long as the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Platform.h"
#include "FlashParts/FlashPartCatalog.h"
#include "FlashParts/MappedFlashPart.h"
#include "Spi/SpiControllerModel.h"

namespace emu {

class FlashHardware : public std::enable_shared_from_this<FlashHardware> {
 public:
  static constexpr uint32_t kDefaultRootComplexBase = 0x4E000000;
  // Mapped parts sit in the top 1 MiB of the flash window.
  static constexpr uint64_t kMappedSlotBytes = 0x100000;

  // Maps the block and claims the SPI registers and the mapped-part slot on
  // the bus. Telling the chipset where the block is stays with the caller
  // (LPC register 0xF0).
  static std::shared_ptr<FlashHardware> Install(Platform &Machine, uint32_t RootComplexBase = kDefaultRootComplexBase,
                                                const ChipsetGeneration &Generation = kIch10);
  // The hardware installed on Machine, or null.
  static std::shared_ptr<FlashHardware> Of(Platform &Machine);

  uint32_t RootComplexBase() const { return mRootComplexBase; }
  // The 16 KiB block as memory (with the controller's registers where it decodes them).
  const uint8_t *Block() const { return mBlock; }
  // False where the generation keeps the controller elsewhere than the block + 0x3800.
  bool SpiInBlock() const { return mSpiInBlock; }
  uint64_t SpiBase() const { return (uint64_t)mRootComplexBase + SpiController::kSpiOffset; }
  SpiController &Controller() { return *mController; }

  // Fits Part (SPI or memory-mapped) in place of whatever was fitted. An SPI
  // part comes with a valid descriptor for its size unless one is given.
  void Fit(const FlashPartModel &Part, std::optional<SpiDescriptor> Descriptor = std::nullopt);
  void RemoveParts();
  const FlashPartModel *Fitted() const { return mFitted ? &*mFitted : nullptr; }
  SpiFlashPart *SpiPart() const { return mSpiPart.get(); }
  MappedFlashPart *MappedPart() const { return mMappedPart.get(); }

  // A valid single-component descriptor whose density matches Size, as far
  // as the generation's density field reaches.
  SpiDescriptor DescriptorFor(uint32_t Size) const;

 private:
  FlashHardware(Platform &Machine, uint32_t RootComplexBase, const ChipsetGeneration &Generation);

  Platform &mMachine;
  uint32_t mRootComplexBase;
  uint8_t *mBlock;
  bool mSpiInBlock;
  std::vector<uint8_t> mOffBlockRegisters;
  std::unique_ptr<SpiController> mController;
  std::shared_ptr<SpiFlashPart> mSpiPart;
  std::unique_ptr<MappedFlashPart> mMappedPart;
  std::optional<FlashPartModel> mFitted;
  uint64_t mSlotBase;
  PeerLink<FlashHardware> mLink;
};

}  // namespace emu
