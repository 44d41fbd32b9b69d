// SPDX-License-Identifier: BSD-2-Clause-Patent
// Installation of the emulated flash hardware on a platform's device bus.
#include "Spi/FlashHardware.h"

#include <cstring>

#include "BuildSettings.h"
#include "Flash/FlashWindow.h"

namespace emu {

FlashHardware::FlashHardware(Platform &Machine, uint32_t RootComplexBase, const ChipsetGeneration &Generation)
    : mMachine(Machine),
      mRootComplexBase(RootComplexBase),
      mBlock((uint8_t *)Machine.Bus().MapFixedMemory(RootComplexBase, SpiController::kBlockBytes)),
      mSpiInBlock(Generation.SpiPlace == SpiBlockPlace::RootComplex3800),
      mOffBlockRegisters(mSpiInBlock ? 0 : SpiController::kRegisterBytes),
      mController(std::make_unique<SpiController>(
          mSpiInBlock ? mBlock + SpiController::kSpiOffset : mOffBlockRegisters.data(), Generation)),
      mSlotBase(FlashWindow::Get().Base() + FlashWindow::kSize - kMappedSlotBytes),
      mLink(*this) {}

std::shared_ptr<FlashHardware> FlashHardware::Install(Platform &Machine, uint32_t RootComplexBase,
                                                      const ChipsetGeneration &Generation) {
  std::shared_ptr<FlashHardware> Hardware(new FlashHardware(Machine, RootComplexBase, Generation));
  uint64_t SpiBase = Hardware->SpiBase();
  if (Hardware->mSpiInBlock) {
    Machine.Bus().AddMmio(
        "SPI controller", SpiBase, SpiController::kRegisterBytes,
        [Hardware, SpiBase](uint64_t Address, uint32_t Width) {
          return Hardware->mController->Read((uint32_t)(Address - SpiBase), Width);
        },
        [Hardware, SpiBase](uint64_t Address, uint32_t Width, uint64_t Value) {
          Hardware->mController->Write((uint32_t)(Address - SpiBase), Width, Value);
        });
  } else {
    // Where the controller is elsewhere, the same addresses are chipset
    // registers of another layout: the model keeps them as plain memory, so
    // a write there shows in the block.
    uint8_t *Window = Hardware->mBlock + SpiController::kSpiOffset;
    Machine.Bus().AddMmio(
        "root-complex block past 0x3800", SpiBase, SpiController::kRegisterBytes,
        [Window, SpiBase](uint64_t Address, uint32_t Width) {
          uint64_t Value = 0;
          std::memcpy(&Value, Window + (Address - SpiBase), Width);
          return Value;
        },
        [Window, SpiBase](uint64_t Address, uint32_t Width, uint64_t Value) {
          std::memcpy(Window + (Address - SpiBase), &Value, Width);
        });
  }
  // The whole window decodes to flash, as the driver may probe anywhere in it:
  // the slot answers as its fitted part, everything else (and the slot with
  // no part) reads as the window's contents and ignores writes, as a ROM would.
  const uint64_t WindowBase = FlashWindow::Get().Base();
  Machine.Bus().AddMmio(
      "flash window", WindowBase, FlashWindow::kSize,
      [Hardware, WindowBase](uint64_t Address, uint32_t Width) -> uint64_t {
        uint64_t Value = 0;
        for (uint32_t Index = 0; Index < Width; Index++) {
          uint64_t At = Address + Index;
          uint64_t Byte = Hardware->mMappedPart && At >= Hardware->mSlotBase
                              ? Hardware->mMappedPart->Read(At, 1)
                              : FlashWindow::Get().Bytes()[At - WindowBase];
          Value |= (Byte & 0xFF) << (8 * Index);
        }
        return Value;
      },
      [Hardware](uint64_t Address, uint32_t Width, uint64_t Value) {
        if (Hardware->mMappedPart && Address >= Hardware->mSlotBase) {
          Hardware->mMappedPart->Write(Address, Width, Value);
        }
      });
  Hardware->mLink.To(Machine);
  return Hardware;
}

std::shared_ptr<FlashHardware> FlashHardware::Of(Platform &Machine) {
  FlashHardware *Hardware = Machine.Find<FlashHardware>();
  return Hardware == nullptr ? nullptr : Hardware->shared_from_this();
}

SpiDescriptor FlashHardware::DescriptorFor(uint32_t Size) const {
  SpiDescriptor Descriptor;
  Descriptor.Valid = true;
  Descriptor.ComponentCount = 1;
  const uint8_t LargestCode = mController->Generation().DensityBits == 3 ? 5 : 7;
  uint8_t Code = 0;
  while (Code < LargestCode && (0x80000U << Code) < Size) {
    Code++;
  }
  Descriptor.Density1 = Code;
  // BIOS region: the upper half of the part.
  uint32_t Blocks = Size / 0x1000;
  Descriptor.Bfpr = ((Blocks - 1) & 0x7FFF) << 16 | ((Blocks / 2) & 0x7FFF);
  return Descriptor;
}

void FlashHardware::RemoveParts() {
  // The controller shares ownership of the SPI part, so resetting mSpiPart alone would leave the
  // old part answering cycles.
  mController->AttachPart(nullptr);
  mSpiPart.reset();
  mMappedPart.reset();
  mFitted.reset();
  SpiDescriptor None;
  None.Valid = false;
  mController->SetDescriptor(None);
}

void FlashHardware::Fit(const FlashPartModel &Part, std::optional<SpiDescriptor> Descriptor) {
  RemoveParts();
  mFitted = Part;
  if (Part.Type == 3) {
    mSpiPart = std::make_shared<SpiFlashPart>(Part.Name, Part.IdBytes, Part.Size);
    mController->AttachPart(mSpiPart);
    // A descriptor from the caller wins even when it is marked invalid; only an absent one is
    // derived from the size.
    mController->SetDescriptor(Descriptor ? *Descriptor : DescriptorFor(Part.Size));
    return;
  }
  if (Part.Type == 2) {
    return;  // a part without an ID mode answers nothing but its contents
  }
  uint64_t Base = Part.Base;
  uint32_t Size = Part.Size;
  // The order of the tests keeps the unsigned subtractions from wrapping: Base is known to reach
  // the slot and Size to fit it before either is subtracted. A 0x80000-byte part may start at most
  // 0x80000 into the slot.
  if (Base < mSlotBase || Size > kMappedSlotBytes || Base - mSlotBase > kMappedSlotBytes - Size) {
    mMachine.Fatal("flash part " + Part.Name + " lies outside the mapped-part slot");
  }
  const uint8_t *Contents = FlashWindow::Get().Bytes() + (Base - FlashWindow::Get().Base());
  mMappedPart = std::make_unique<MappedFlashPart>(
      Part.Name, Part.Type == 0 ? MappedCommandSet::Jedec : MappedCommandSet::SingleCommand, (uint16_t)Part.Id, Base,
      Size, Part.CommandAddress1, Part.CommandAddress2, Contents);
}

}  // namespace emu
