// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI part probe: programs the controller's opcode registers and component
// capabilities, runs the read-ID cycle, then takes the flash size and BIOS
// region from the descriptor and records the programmed registers for S3.
#include "BaseMemory/BaseMemory.h"
#include "FlashProbes.h"
#include "Spi/Spi.h"

static SPI_FLASH_STATE mSpiFlashState;

const SPI_FLASH_STATE *SpiFlashState(VOID) { return &mSpiFlashState; }

VOID ResetSpiFlashState(VOID) { MemZero(&mSpiFlashState, sizeof(mSpiFlashState)); }

static UINT32 ComponentCapabilities(const SPI_DEVICE_CONFIG *Config) {
  UINT32 Value = 0;
  switch (Config->EraseBlockSize) {
    case 4096:
      Value = 1;
      break;
    case 65536:
      Value = 3;
      break;
    default:  // 256 and anything unlisted
      Value = 0;
      break;
  }
  if ((Config->Flags & SpiFlagWrite64Bytes) != 0) {
    Value |= 1U << 2;
  }
  if ((Config->Flags & SpiFlagWriteStatusRequired) != 0) {
    Value |= 1U << 3;
  }
  Value |= (UINT32)Config->OpcodeMenu[1] << 8;
  if ((Config->Flags & SpiFlagNoWriteEnableDerivation) == 0) {
    if (Config->PrefixOpcodes[0] == 0x06 || Config->PrefixOpcodes[1] == 0x06) {
      Value |= 1U << 4;
    } else if (Config->PrefixOpcodes[0] == 0x50 || Config->PrefixOpcodes[1] == 0x50) {
      Value |= 1U << 3;
    }
  }
  return Value;
}

static VOID ProgramController(const SPI_DEVICE_CONFIG *Config) {
  SpiProgramOpcodes(LoadU32(&Config->OpcodeMenu[0]) & 0x00FFFFFF, LoadU32(&Config->OpcodeMenu[4]), Config->OpcodeTypes,
                    (UINT16)(Config->PrefixOpcodes[0] | (Config->PrefixOpcodes[1] << 8)),
                    ComponentCapabilities(Config));
}

// The read-ID cycle runs opcode-menu entry 0, or in a locked-down menu the
// entry that holds the record's read-ID opcode as a read without address;
// without one the part is not asked. A byte count of 0 names no
// cycle the controller can run, so such a record cannot match. A cycle that
// was never started or did not end leaves FDATA0 at the 0 written before it,
// which is no answer (it would match a candidate with ID 0); a cycle that
// ended with an error still has the data decide.
static BOOLEAN PartAnswersWithId(const FLASH_DEVICE *Device, const SPI_DEVICE_CONFIG *Config) {
  UINT32 IdBytes = (Config->Flags >> SpiFlagIdByteCountShift) & 0x7;
  UINT8 Entry = SpiReadIdEntry(Config->OpcodeMenu[0]);
  if (IdBytes == 0 || Entry == SpiNoMenuEntry) {
    return FALSE;
  }
  UINT32 Id;
  if (SpiReadId((UINT8)(IdBytes - 1), Entry, &Id) == EFI_TIMEOUT) {
    return FALSE;
  }
  return Id == Device->Id;
}

static VOID ReadFlashRanges(VOID) {
  UINT64 Last = (UINT32)(mSpiFlashState.Config.DeviceSize - 1);
  mSpiFlashState.AccessWindowBase = 0;
  mSpiFlashState.BiosRegionBase = 0;
  mSpiFlashState.AccessWindowLimit = Last;
  mSpiFlashState.BiosRegionLimit = Last;

  if (!SpiDescriptorValid()) {
    mSpiFlashState.DescriptorMode = 0;
    return;
  }
  mSpiFlashState.DescriptorMode = 1;
  UINT32 Master = SpiReadDescriptorMaster();
  UINT64 Base;
  UINT64 Limit;
  // Base equal to limit is one 4 KiB block; only a base above the limit
  // marks the region unused.
  if ((Master & 0x0F000000) == 0) {
    SpiReadBiosRegion(&Base, &Limit);
    if (Base <= Limit) {
      mSpiFlashState.AccessWindowBase = Base;
      mSpiFlashState.AccessWindowLimit = Limit | 0xFFF;
    }
  }
  SpiReadBiosRegion(&Base, &Limit);
  if (Base <= Limit) {
    mSpiFlashState.BiosRegionBase = Base;
    mSpiFlashState.BiosRegionLimit = Limit | 0xFFF;
  }
}

EFI_STATUS ProbeSpiDevice(FLASH_DEVICE *Device) {
  const SPI_DEVICE_CONFIG *Config = (const SPI_DEVICE_CONFIG *)Device->TypeConfig;
  if (!SpiControllerPresent()) {
    return EFI_UNSUPPORTED;
  }
  ProgramController(Config);
  if (Device->Id != MatchAnyId && !PartAnswersWithId(Device, Config)) {
    return EFI_UNSUPPORTED;
  }
  if (!IsAfterExitBootServices()) {
    SpiClearBiosReadConfiguration();
  }
  MemCopy(&mSpiFlashState.Config, Config, sizeof(SPI_DEVICE_CONFIG));
  UINT8 ComponentCount;
  if (!EFI_ERROR(SpiGetComponentCount(&ComponentCount))) {
    ReadDescriptorFlashSize(ComponentCount, Device, (SPI_DEVICE_CONFIG *)Device->TypeConfig);
  }
  ReadFlashRanges();
  SpiRecordRegistersForResume();
  return EFI_SUCCESS;
}

// The Bits-wide field at the bottom of Densities; valid codes end at 5 for
// 3 bits and at 7 for 4.
static UINT32 DensitySize(UINT32 Densities, UINT32 Bits, EFI_STATUS *Status) {
  UINT32 Code = Densities & ((1U << Bits) - 1);
  if (Code > 2 * Bits - 1) {
    *Status = EFI_DEVICE_ERROR;
    return 0;
  }
  return 0x80000U << Code;
}

EFI_STATUS ReadDescriptorFlashSize(UINT8 ComponentCount, FLASH_DEVICE *Device, SPI_DEVICE_CONFIG *Config) {
  if (Device == NULL || Config == NULL || !SpiControllerPresent()) {
    return EFI_INVALID_PARAMETER;
  }
  // Up to the 7-series each field is 3 bits wide and codes 6 and 7 are
  // reserved (at most 16 MiB); from the 8-series on 4 bits, codes up to 7.
  EFI_STATUS Status = EFI_SUCCESS;
  UINT32 Bits = SpiDensityFieldBits();
  UINT32 Densities = SpiReadDescriptorComponent();
  UINT32 Size1 = DensitySize(Densities, Bits, &Status);
  UINT32 Size2 = ComponentCount == 2 ? DensitySize(Densities >> Bits, Bits, &Status) : 0;
  mSpiFlashState.Config.DeviceSize = Size1 + Size2;
  if (Device->Id == MatchAnyId) {
    Config->DeviceSize = Size1;
    Device->SizeCode = FlashSizeCode(Size1);
    // A block size of 0 gives no geometry to derive, and a count past 16 bits
    // cannot be stored: the candidate's block count then stands.
    UINT32 BlockBytes = (UINT32)Device->BlockSize * 256;
    if (BlockBytes != 0 && Size1 / BlockBytes <= 0xFFFF) {
      Device->BlockCount = (UINT16)(Size1 / BlockBytes);
    }
  }
  return Status;
}
