// SPDX-License-Identifier: BSD-2-Clause-Patent
// The flash hardware of the emulated machine: the root-complex register block
// as real memory at a fixed low address with the SPI controller at +0x3800
// on the device bus, the SPI part fitted behind it, and a memory-mapped part
// slot at the top of the flash window. The bus callbacks own the models, so
// they live exactly as long as the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "FlashParts/FlashPartCatalog.h"
#include "FlashParts/MappedFlashPart.h"
#include "Platform.h"
#include "Spi/SpiController.h"

namespace emu {

class FlashHardware : public std::enable_shared_from_this<FlashHardware> {
 public:
  static constexpr uint32_t kDefaultRootComplexBase = 0x4E000000;
  // Mapped parts sit in the top 1 MiB of the flash window.
  static constexpr uint64_t kMappedSlotBytes = 0x100000;

  // Maps the block and claims the SPI registers and the mapped-part slot on
  // the bus. Telling the chipset where the block is stays with the caller
  // (LPC register 0xF0).
  static std::shared_ptr<FlashHardware> Install(Platform &Machine, uint32_t RootComplexBase = kDefaultRootComplexBase);
  // The hardware installed on Machine, or null.
  static std::shared_ptr<FlashHardware> Of(Platform &Machine);

  uint32_t RootComplexBase() const { return mRootComplexBase; }
  uint64_t SpiBase() const { return (uint64_t)mRootComplexBase + SpiController::kSpiOffset; }
  SpiController &Controller() { return *mController; }

  // Fits Part (SPI or memory-mapped) in place of whatever was fitted. An SPI
  // part comes with a valid descriptor for its size unless one is given.
  void Fit(const FlashPartModel &Part, std::optional<SpiDescriptor> Descriptor = std::nullopt);
  void RemoveParts();
  const FlashPartModel *Fitted() const { return mFitted ? &*mFitted : nullptr; }
  SpiFlashPart *SpiPart() const { return mSpiPart.get(); }
  MappedFlashPart *MappedPart() const { return mMappedPart.get(); }

  // A valid single-component descriptor whose density matches Size.
  static SpiDescriptor DescriptorFor(uint32_t Size);

 private:
  FlashHardware(Platform &Machine, uint32_t RootComplexBase);

  Platform &mMachine;
  uint32_t mRootComplexBase;
  uint8_t *mBlock;
  std::unique_ptr<SpiController> mController;
  std::shared_ptr<SpiFlashPart> mSpiPart;
  std::unique_ptr<MappedFlashPart> mMappedPart;
  std::optional<FlashPartModel> mFitted;
  uint64_t mSlotBase;
  PeerLink<FlashHardware> mLink;
};

}  // namespace emu
