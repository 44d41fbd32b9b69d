// SPDX-License-Identifier: BSD-2-Clause-Patent
// The SPI part probe: programs the controller's opcode registers and component
// capabilities, runs the read-ID cycle, then takes the flash size and BIOS
// region from the descriptor and records the programmed registers for S3.
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "FlashProbes.h"
#include "HardwareAccess.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi/Spi.h"
#include "Spi/SpiRegisters.h"

// PI boot-script width code of one 32-bit unit.
inline constexpr UINT32 BootScriptWidthUint32 = 2;

// The registers restored on S3 resume, as offsets into the root-complex block.
static const UINT32 mS3RestoredRegisters[] = {
    RootComplexSpiOffset + SpiSsfs,    RootComplexSpiOffset + SpiPreop,  RootComplexSpiOffset + SpiOpmenu0,
    RootComplexSpiOffset + SpiOpmenu1, RootComplexSpiOffset + SpiLvscc, RootComplexSpiOffset + SpiUvscc,
};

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
  MmioWrite32(gSpiBase + SpiOpmenu0, LoadU32(&Config->OpcodeMenu[0]) & 0x00FFFFFF);
  MmioWrite32(gSpiBase + SpiOpmenu1, LoadU32(&Config->OpcodeMenu[4]));
  MmioWrite16(gSpiBase + SpiOptype, Config->OpcodeTypes);
  MmioWrite16(gSpiBase + SpiPreop, (UINT16)(Config->PrefixOpcodes[0] | (Config->PrefixOpcodes[1] << 8)));
  UINT32 Capabilities = ComponentCapabilities(Config);
  MmioWrite32(gSpiBase + SpiLvscc, Capabilities);
  MmioWrite32(gSpiBase + SpiUvscc, Capabilities);
}

// The read-ID cycle runs opcode-menu entry 0. A byte count of 0 names no
// cycle the controller can run, so such a record cannot match. A cycle that
// was never started or did not end leaves FDATA0 at the 0 written before it,
// which is no answer (it would match a candidate with ID 0); a cycle that
// ended with an error still has the data decide.
static BOOLEAN PartAnswersWithId(const FLASH_DEVICE *Device, const SPI_DEVICE_CONFIG *Config) {
  UINT32 IdBytes = (Config->Flags >> SpiFlagIdByteCountShift) & 0x7;
  if (IdBytes == 0) {
    return FALSE;
  }
  MmioWrite32(gSpiBase + SpiFdata0, 0);
  if (SpiRunCycle(FALSE, 0, (UINT8)(IdBytes - 1), 0, FALSE, TRUE, TRUE) == EFI_TIMEOUT) {
    return FALSE;
  }
  return MmioRead32(gSpiBase + SpiFdata0) == Device->Id;
}

static VOID ReadRegionBounds(UINT64 *Base, UINT64 *Limit) {
  UINT32 Bfpr = MmioRead32(gSpiBase + SpiBfpr);
  *Base = (UINT64)(Bfpr & 0x7FFF) << 12;
  *Limit = (UINT64)((Bfpr >> 16) & 0x7FFF) << 12;
}

static VOID ReadFlashRanges(VOID) {
  UINT64 Last = (UINT32)(gSpiFlashState.Config.DeviceSize - 1);
  gSpiFlashState.AccessWindowBase = 0;
  gSpiFlashState.BiosRegionBase = 0;
  gSpiFlashState.AccessWindowLimit = Last;
  gSpiFlashState.BiosRegionLimit = Last;

  if ((MmioRead32(gSpiBase + SpiHsfs) & HsfsDescriptorValid) == 0) {
    gSpiFlashState.DescriptorMode = 0;
    return;
  }
  gSpiFlashState.DescriptorMode = 1;
  MmioWrite32(gSpiBase + SpiFdoc, FdocMasterDword0);
  UINT32 Master = MmioRead32(gSpiBase + SpiFdod);
  UINT64 Base;
  UINT64 Limit;
  if ((Master & 0x0F000000) == 0) {
    ReadRegionBounds(&Base, &Limit);
    if (Base < Limit) {
      gSpiFlashState.AccessWindowBase = Base;
      gSpiFlashState.AccessWindowLimit = Limit | 0xFFF;
    }
  }
  ReadRegionBounds(&Base, &Limit);
  if (Base < Limit) {
    gSpiFlashState.BiosRegionBase = Base;
    gSpiFlashState.BiosRegionLimit = Limit | 0xFFF;
  }
}

// Each entry's data is the register's present content, read as memory.
static VOID RecordRegistersForResume(VOID) {
  for (UINTN Index = 0; Index < sizeof(mS3RestoredRegisters) / sizeof(mS3RestoredRegisters[0]); Index++) {
    UINT32 Address = ReadRootComplexBase() + mS3RestoredRegisters[Index];
    RecordMemWrite(BootScriptWidthUint32, Address, 1, (const VOID *)(UINTN)Address);
  }
}

EFI_STATUS ProbeSpiDevice(FLASH_DEVICE *Device) {
  const SPI_DEVICE_CONFIG *Config = (const SPI_DEVICE_CONFIG *)Device->TypeConfig;
  if (gSpiBase == 0) {
    return EFI_UNSUPPORTED;
  }
  ProgramController(Config);
  if (Device->Id != MatchAnyId && !PartAnswersWithId(Device, Config)) {
    return EFI_UNSUPPORTED;
  }
  if (!IsAfterExitBootServices()) {
    UINT64 BiosControl = PciExpressBase + LpcBridgeConfigOffset + LpcBiosControlRegister;
    MmioWrite8(BiosControl, (UINT8)(MmioRead8(BiosControl) & 0xF3));
  }
  MemCopy(&gSpiFlashState.Config, Config, sizeof(SPI_DEVICE_CONFIG));
  UINT8 ComponentCount;
  if (!EFI_ERROR(SpiGetComponentCount(&ComponentCount))) {
    ReadDescriptorFlashSize(ComponentCount, Device, (SPI_DEVICE_CONFIG *)Device->TypeConfig);
  }
  ReadFlashRanges();
  RecordRegistersForResume();
  return EFI_SUCCESS;
}

static UINT32 DensitySize(UINT32 Code, EFI_STATUS *Status) {
  if (Code > 7) {
    *Status = EFI_DEVICE_ERROR;
    return 0;
  }
  return 0x80000U << Code;
}

EFI_STATUS ReadDescriptorFlashSize(UINT8 ComponentCount, FLASH_DEVICE *Device, SPI_DEVICE_CONFIG *Config) {
  if (Device == NULL || Config == NULL || gSpiBase == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  MmioWrite32(gSpiBase + SpiFdoc, FdocComponentDword0);
  UINT32 Densities = MmioRead32(gSpiBase + SpiFdod) & 0xFF;
  UINT32 Size1 = DensitySize(Densities & 0xF, &Status);
  UINT32 Size2 = ComponentCount == 2 ? DensitySize(Densities >> 4, &Status) : 0;
  gSpiFlashState.Config.DeviceSize = Size1 + Size2;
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
