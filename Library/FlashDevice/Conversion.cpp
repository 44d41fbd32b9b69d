// SPDX-License-Identifier: BSD-2-Clause-Patent
// Conversion of a PCD candidate into the runtime device record and its type
// configuration (module storage, one instance each).
#include "BaseMemory/BaseMemory.h"
#include "FlashDeviceCandidate.h"

// Turns a candidate's raw descriptor and type data into the FLASH_DEVICE record that the probes
// read. The common fields and the size are filled first, then the type selects which of the two
// static configurations is loaded and linked through TypeConfig. With one instance per kind,
// converting another candidate of the same kind overwrites the configuration an earlier record
// still points to.
static MAPPED_FLASH_CONFIG mMappedConfig;
static SPI_DEVICE_CONFIG mSpiConfig;

static UINT32 FlagBit(UINT8 Byte, UINT32 Bit) { return (UINT32)(Byte & 1) << Bit; }

static VOID ConvertSpiData(const UINT8 *Data, UINT32 DeviceSize) {
  MemCopy(mSpiConfig.OpcodeMenu, Data + SpiDataOpcodeMenu, sizeof(mSpiConfig.OpcodeMenu));
  mSpiConfig.OpcodeTypes = LoadU16(Data + SpiDataOpcodeTypes);
  MemCopy(mSpiConfig.PrefixOpcodes, Data + SpiDataPrefixOpcodes, sizeof(mSpiConfig.PrefixOpcodes));
  // Each flag byte counts only by its lowest bit, so a byte of 2 reads as clear. The two counts
  // keep three bits: an ID byte count of 3 becomes 0x30 in bits 6:4.
  UINT32 Flags = FlagBit(Data[SpiDataWriteStatusRequired], 0) | FlagBit(Data[SpiDataCarriedFlag1], 1) |
                 FlagBit(Data[SpiDataCarriedFlag2], 2) | FlagBit(Data[SpiDataWrite64Bytes], 3) |
                 ((UINT32)(Data[SpiDataIdByteCount] & 0x7) << SpiFlagIdByteCountShift) |
                 ((UINT32)(Data[SpiDataCarriedValue3] & 0x7) << SpiFlagCarriedValueShift) |
                 FlagBit(Data[SpiDataNoWriteEnableDerivation], 10);
  // Bits 0 to 10 are replaced as a whole, so no flag of the previous candidate survives; the
  // higher bits keep their value.
  mSpiConfig.Flags = (mSpiConfig.Flags & ~0x7FFU) | Flags;
  MemCopy(mSpiConfig.CarriedBytes, Data + SpiDataCarriedBytes, sizeof(mSpiConfig.CarriedBytes));
  mSpiConfig.DeviceSize = DeviceSize;
  mSpiConfig.EraseBlockSize = LoadU32(Data + SpiDataEraseBlockSize);
  mSpiConfig.CarriedValue = LoadU32(Data + SpiDataCarriedValue);
}

EFI_STATUS ConvertFlashDevice(const FLASH_DEVICE_CANDIDATE *Candidate, FLASH_DEVICE *Device) {
  if (Candidate == NULL || Device == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Descriptor = Candidate->Descriptor;
  Device->Type = Descriptor[FlashDescriptorType];
  Device->Id = LoadU32(Descriptor + FlashDescriptorId);
  Device->Id2 = LoadU32(Descriptor + FlashDescriptorId2);
  Device->BlockSize = LoadU16(Descriptor + FlashDescriptorBlockSize);
  Device->BlockCount = LoadU16(Descriptor + FlashDescriptorBlockCount);
  Device->Reserved = 0xFFFF;
  MemCopy(Device->Name1, Candidate->Name1, FlashNameSize);
  MemCopy(Device->Name2, Candidate->Name2, FlashNameSize);

  // At most 0xFFFF * 0xFFFF * 256 bytes: a size past 32 bits is kept as the
  // largest 32-bit value instead of wrapping onto a small one.
  UINT64 Size = (UINT64)Device->BlockSize * Device->BlockCount * 256;
  // For example, block size 16 and count 2048 give 16 * 2048 * 256 = 0x800000 bytes, size code 7.
  // A clamped size matches no listed size and gets 255.
  UINT32 DeviceSize = Size > 0xFFFFFFFFULL ? 0xFFFFFFFFU : (UINT32)Size;
  Device->SizeCode = FlashSizeCode(DeviceSize);

  // The common fields are already written at this point. The null TypeConfig is what makes
  // ProbeFlashDevice refuse the record, since TryFlashDevice goes on to probe without looking at
  // this status.
  if (Device->Type > FlashTypeSpi || Candidate->TypeData == NULL) {
    Device->TypeConfig = NULL;
    return Device->Type > FlashTypeSpi ? EFI_DEVICE_ERROR : EFI_INVALID_PARAMETER;
  }
  if (Device->Type == FlashTypeSpi) {
    ConvertSpiData(Candidate->TypeData, DeviceSize);
    Device->TypeConfig = &mSpiConfig;
  } else {
    mMappedConfig.IdAddress = LoadU64(Candidate->TypeData + MappedDataIdAddress);
    mMappedConfig.CommandAddress1 = LoadU64(Candidate->TypeData + MappedDataCommandAddress1);
    mMappedConfig.CommandAddress2 = LoadU64(Candidate->TypeData + MappedDataCommandAddress2);
    Device->TypeConfig = &mMappedConfig;
  }
  return EFI_SUCCESS;
}
