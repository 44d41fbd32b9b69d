// SPDX-License-Identifier: BSD-2-Clause-Patent
// The flash-part candidates a platform describes in dynamic PCD entries: four
// token spaces sharing one token number per candidate, the remembered token,
// and the byte formats of the values (all little-endian).
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gFlashDeviceInfoTokenSpaceGuid = {
    0xCBDEF572, 0x719D, 0x426E, {0x8A, 0x43, 0x75, 0xAE, 0x91, 0x3C, 0xFF, 0xB2}};
inline constexpr EFI_GUID gFlashDeviceConfigTokenSpaceGuid = {
    0xEC17A54E, 0xFEC1, 0x431B, {0xAD, 0x9C, 0xB4, 0xF0, 0xBC, 0x6E, 0x2E, 0x56}};
inline constexpr EFI_GUID gFlashDeviceName1TokenSpaceGuid = {
    0x2F779836, 0x610C, 0x4615, {0xA4, 0x62, 0x54, 0xE7, 0x3E, 0xF1, 0x61, 0x92}};
inline constexpr EFI_GUID gFlashDeviceName2TokenSpaceGuid = {
    0xE9A68F2A, 0x13F1, 0x4505, {0xA6, 0xB1, 0xE1, 0x82, 0x18, 0x8A, 0xC4, 0x9A}};

// UINT32 in the default token space: the token of the candidate that matched, 0 for none.
inline constexpr UINTN RememberedFlashDeviceToken = 171;

// Device types (descriptor byte 0).
inline constexpr UINT32 FlashTypeJedecMapped = 0;    // memory-mapped, JEDEC unlock sequence
inline constexpr UINT32 FlashTypeCommandMapped = 1;  // memory-mapped, single-command ID mode
inline constexpr UINT32 FlashTypeMappedNoId = 2;     // memory-mapped, no ID probe: never matches
inline constexpr UINT32 FlashTypeSpi = 3;            // behind the chipset's SPI controller

// An SPI candidate with this ID accepts any part without a read-ID cycle.
inline constexpr UINT32 MatchAnyId = 0x12345678;

// Descriptor value: type, 3 unread bytes, ID, second value, block size (256-byte units), block count.
inline constexpr UINTN FlashDescriptorSize = 16;
inline constexpr UINTN FlashDescriptorType = 0;
inline constexpr UINTN FlashDescriptorId = 4;
inline constexpr UINTN FlashDescriptorId2 = 8;
inline constexpr UINTN FlashDescriptorBlockSize = 12;
inline constexpr UINTN FlashDescriptorBlockCount = 14;

// Type data of memory-mapped parts (types 0-2): 4 unread bytes, then three UINT64 addresses.
inline constexpr UINTN MappedDataMinimumSize = 28;
inline constexpr UINTN MappedDataIdAddress = 4;
inline constexpr UINTN MappedDataCommandAddress1 = 12;
inline constexpr UINTN MappedDataCommandAddress2 = 20;

// Type data of SPI parts (type 3).
inline constexpr UINTN SpiDataMinimumSize = 40;
inline constexpr UINTN SpiDataOpcodeMenu = 4;                // 8 opcodes; 0 read ID, 1 erase
inline constexpr UINTN SpiDataOpcodeTypes = 12;              // UINT16
inline constexpr UINTN SpiDataPrefixOpcodes = 14;            // 2 opcodes
inline constexpr UINTN SpiDataWriteStatusRequired = 16;      // bit 0
inline constexpr UINTN SpiDataCarriedFlag1 = 17;             // bit 0
inline constexpr UINTN SpiDataCarriedFlag2 = 18;             // bit 0
inline constexpr UINTN SpiDataWrite64Bytes = 19;             // bit 0
inline constexpr UINTN SpiDataIdByteCount = 20;              // bits 2:0, 1-7
inline constexpr UINTN SpiDataCarriedValue3 = 21;            // bits 2:0
inline constexpr UINTN SpiDataNoWriteEnableDerivation = 22;  // bit 0
inline constexpr UINTN SpiDataCarriedBytes = 24;             // 4 bytes
inline constexpr UINTN SpiDataEraseBlockSize = 32;           // UINT32
inline constexpr UINTN SpiDataCarriedValue = 36;             // UINT32

// Names: up to 32 bytes each.
inline constexpr UINTN FlashNameSize = 32;
