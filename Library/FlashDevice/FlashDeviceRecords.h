// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside flash detection: the device records, the current device, and the
// probes that check whether the fitted part answers to the current record. An SPI probe also programs
// the controller's opcode registers, reads the flash size and BIOS region from
// the descriptor and records the programmed registers in the S3 boot script.
#pragma once

#include "Guid/FlashDeviceCandidates.h"
#include "Uefi/UefiBaseType.h"

// Memory-mapped parts are probed only inside the flash window, this many
// bytes from FlashBaseAddress.
inline constexpr UINT64 FlashWindowSize = 0x800000;

// Flags of SPI_DEVICE_CONFIG.
inline constexpr UINT32 SpiFlagWriteStatusRequired = 1U << 0;
inline constexpr UINT32 SpiFlagCarried1 = 1U << 1;
inline constexpr UINT32 SpiFlagCarried2 = 1U << 2;
inline constexpr UINT32 SpiFlagWrite64Bytes = 1U << 3;
inline constexpr UINT32 SpiFlagIdByteCountShift = 4;   // bits 6:4
inline constexpr UINT32 SpiFlagCarriedValueShift = 7;  // bits 9:7
inline constexpr UINT32 SpiFlagNoWriteEnableDerivation = 1U << 10;

typedef struct {
  UINT64 IdAddress;
  UINT64 CommandAddress1;
  UINT64 CommandAddress2;
} MAPPED_FLASH_CONFIG;
static_assert(sizeof(MAPPED_FLASH_CONFIG) == 24, "MAPPED_FLASH_CONFIG");

typedef struct {
  UINT8 OpcodeMenu[8];
  UINT16 OpcodeTypes;
  UINT8 PrefixOpcodes[2];
  UINT32 Flags;
  UINT8 CarriedBytes[4];
  UINT32 DeviceSize;
  UINT32 EraseBlockSize;
  UINT32 CarriedValue;
} SPI_DEVICE_CONFIG;
static_assert(sizeof(SPI_DEVICE_CONFIG) == 32, "SPI_DEVICE_CONFIG");
static_assert(OFFSET_OF(SPI_DEVICE_CONFIG, Flags) == 12 && OFFSET_OF(SPI_DEVICE_CONFIG, DeviceSize) == 20,
              "SPI_DEVICE_CONFIG fields");

// Type to Reserved byte-packed, TypeConfig pointer-aligned.
#define FLASH_PACKED __attribute__((packed))
typedef struct {
  UINT32 Type FLASH_PACKED;
  UINT32 Id FLASH_PACKED;
  UINT32 Id2 FLASH_PACKED;
  UINT8 SizeCode;
  UINT8 Name1[FlashNameSize];
  UINT8 Name2[FlashNameSize];
  UINT16 BlockSize FLASH_PACKED;  // units of 256 bytes
  UINT16 BlockCount FLASH_PACKED;
  UINT16 Reserved FLASH_PACKED;
  VOID *TypeConfig;  // SPI_DEVICE_CONFIG (type 3) or MAPPED_FLASH_CONFIG
} FLASH_DEVICE;
#undef FLASH_PACKED
static_assert(OFFSET_OF(FLASH_DEVICE, SizeCode) == 12 && OFFSET_OF(FLASH_DEVICE, Name1) == 13 &&
                  OFFSET_OF(FLASH_DEVICE, Name2) == 45 && OFFSET_OF(FLASH_DEVICE, BlockSize) == 77 &&
                  OFFSET_OF(FLASH_DEVICE, BlockCount) == 79 && OFFSET_OF(FLASH_DEVICE, Reserved) == 81,
              "FLASH_DEVICE packed fields");
static_assert(OFFSET_OF(FLASH_DEVICE, TypeConfig) == 88 && sizeof(FLASH_DEVICE) == 96, "FLASH_DEVICE");

// What the matching SPI probe leaves; ranges are linear flash addresses.
typedef struct {
  UINT64 BiosRegionLimit;
  UINT64 BiosRegionBase;
  UINT64 AccessWindowLimit;
  UINT64 AccessWindowBase;
  UINT8 DescriptorMode;
  SPI_DEVICE_CONFIG Config;
} SPI_FLASH_STATE;

// The selected device: null until the first candidate is tried, then the
// record of the last one tried (the matching one after a successful detection).
FLASH_DEVICE *CurrentFlashDevice(VOID);

// What the last matching SPI probe left; all zero before one.
const SPI_FLASH_STATE *SpiFlashState(VOID);

// Size code of a part size in bytes: 128 KiB 1 ... 16 MiB 8, anything else 255.
UINT8 FlashSizeCode(UINT32 Size);

// EFI_INVALID_PARAMETER for a null Device (the current device then unchanged).
EFI_STATUS SelectFlashDevice(FLASH_DEVICE *Device);

// EFI_SUCCESS when the fitted part answers with the current device's ID,
// else EFI_UNSUPPORTED: also with no current device, for an SPI record whose
// ID byte count is 0, whose read-ID opcode a locked-down menu does not hold as
// a read without address, or without an SPI controller, and for a memory-mapped
// record whose addresses leave the flash window.
EFI_STATUS ProbeFlashDevice(VOID);

// Flash size from the descriptor's component densities (fields of the LPC
// bridge's width) into the SPI flash state;
// for a MatchAnyId Device also its size code and block count (the count is
// left as it was when the block size is 0 or the quotient passes 16 bits).
// EFI_DEVICE_ERROR when a density code is out of range.
EFI_STATUS ReadDescriptorFlashSize(UINT8 ComponentCount, FLASH_DEVICE *Device, SPI_DEVICE_CONFIG *Config);
