// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built-in flash parts and their candidate encoding.
#include "FlashParts/FlashPartCatalog.h"

#include <cstring>

#include "BuildSettings.h"
#include "Guid/FlashDeviceCandidates.h"

namespace emu {

namespace {

// Opcode menu of the SPI parts: read ID, 4 KiB erase, read, read status,
// page program, write status, 64 KiB erase, chip erase; with their types
// (0 read, 1 write, 2 read with address, 3 write with address).
constexpr uint8_t kMenu[8] = {0x9F, 0x20, 0x03, 0x05, 0x02, 0x01, 0xD8, 0xC7};
// Two bits per menu entry, entry 0 lowest, in the order of kMenu. Entry 1 (0x20, an erase) has
// type 3 in bits 2-3; the whole word comes to 0x772C. Reordering kMenu means reordering these
// shifts too.
constexpr uint16_t kMenuTypes = 0 | 3 << 2 | 2 << 4 | 0 << 6 | 3 << 8 | 1 << 10 | 3 << 12 | 1 << 14;

FlashPartModel Spi(const char *Name, const char *Maker, std::vector<uint8_t> IdBytes, uint32_t Size, uint8_t Prefix1,
                   bool WriteStatusRequired) {
  // Value initialization zeroes the fields not set here, and gives Id the zero that the OR loop
  // below starts from.
  FlashPartModel Part{};
  Part.Name = Name;
  Part.Maker = Maker;
  Part.Type = 3;
  Part.IdBytes = IdBytes;
  // The first ID byte lands in the lowest bits: {0xEF, 0x40, 0x17} becomes 0x001740EF. Bytes after
  // the fourth would not fit in Id and are left out of it.
  for (size_t Index = 0; Index < IdBytes.size() && Index < 4; Index++) {
    Part.Id |= (uint32_t)IdBytes[Index] << (8 * Index);
  }
  Part.Size = Size;
  Part.BlockSize = 0x100;  // 64 KiB blocks
  // With 64 KiB blocks, a size of 0x800000 gives 0x80 blocks. Sizes need to be multiples of
  // 0x10000, since the division drops any remainder.
  Part.BlockCount = (uint16_t)(Size / 0x10000);
  std::memcpy(Part.OpcodeMenu, kMenu, sizeof(kMenu));
  Part.OpcodeTypes = kMenuTypes;
  Part.PrefixOpcodes[0] = 0x06;
  Part.PrefixOpcodes[1] = Prefix1;
  Part.WriteStatusRequired = WriteStatusRequired;
  Part.IdByteCount = (uint8_t)IdBytes.size();
  Part.EraseBlockSize = 4096;
  return Part;
}

// Mapped parts sit at the top of the flash window.
FlashPartModel Mapped(const char *Name, const char *Maker, uint8_t Type, uint16_t IdWord, uint32_t Size) {
  FlashPartModel Part{};
  Part.Name = Name;
  Part.Maker = Maker;
  Part.Type = Type;
  Part.Id = IdWord;
  Part.Size = Size;
  Part.BlockSize = 0x100;
  Part.BlockCount = (uint16_t)(Size / 0x10000);
  // The part ends where the 0x800000-byte window ends, so a 0x100000-byte part starts at offset
  // 0x700000 and a 0x40000-byte part at 0x7C0000.
  Part.Base = (uint64_t)FlashBaseAddress + 0x800000 - Size;
  Part.IdAddress = Part.Base;
  Part.CommandAddress1 = Part.Base + 0x5555;
  Part.CommandAddress2 = Part.Base + 0x2AAA;
  return Part;
}

// The Put helpers copy bytes, so At need not be aligned, but they do not grow the vector: it must
// already reach past the value's last byte.
void Put16(std::vector<uint8_t> &Bytes, size_t At, uint16_t Value) { std::memcpy(&Bytes[At], &Value, 2); }
void Put32(std::vector<uint8_t> &Bytes, size_t At, uint32_t Value) { std::memcpy(&Bytes[At], &Value, 4); }
void Put64(std::vector<uint8_t> &Bytes, size_t At, uint64_t Value) { std::memcpy(&Bytes[At], &Value, 8); }

}  // namespace

const std::vector<FlashPartModel> &BuiltInFlashParts() {
  // Being static, the list is built once and its elements stay put, so pointers returned by
  // FindFlashPart remain valid while the program runs.
  static const std::vector<FlashPartModel> Parts = {
      Mapped("SST49LF008A", "SST", 0, 0x5ABF, 0x100000),
      Mapped("82802AC", "Intel", 1, 0xAC89, 0x100000),
      Mapped("AM29F002", "AMD", 2, 0xB001, 0x40000),
      Spi("SST25VF032B", "SST", {0xBF, 0x25, 0x4A}, 0x400000, 0x50, true),
      Spi("MX25L12835F", "Macronix", {0xC2, 0x20, 0x18}, 0x1000000, 0x06, false),
      Spi("W25Q64FV", "Winbond", {0xEF, 0x40, 0x17}, 0x800000, 0x06, false),
      Spi("MT25QL256", "Micron", {0x20, 0xBA, 0x19}, 0x2000000, 0x06, false),
  };
  return Parts;
}

const FlashPartModel *FindFlashPart(const std::string &Name) {
  for (const FlashPartModel &Part : BuiltInFlashParts()) {
    if (Part.Name == Name) {
      return &Part;
    }
  }
  return nullptr;
}

FlashPartModel AnySpiPart(uint16_t BlockSize, uint16_t BlockCount) {
  // Spi derives the ID, the ID byte count and the block layout from its arguments. The empty ID
  // list would leave the first two at zero, and the layout would be in 64 KiB blocks, so all four
  // fields are set again afterwards. The default arguments describe 8 MiB.
  FlashPartModel Part = Spi("SPI-ANY", "any", {}, (uint32_t)BlockSize * BlockCount * 256, 0x06, false);
  Part.Id = MatchAnyId;
  Part.BlockSize = BlockSize;
  Part.BlockCount = BlockCount;
  Part.IdByteCount = 3;
  return Part;
}

FlashCandidateValues MakeCandidateValues(const FlashPartModel &Part) {
  FlashCandidateValues Values;
  // The vector is sized before the Put calls, which write by index. Part.Size is not stored as
  // such; a reader multiplies block size, block count and 256.
  Values.Descriptor.assign(FlashDescriptorSize, 0);
  Values.Descriptor[FlashDescriptorType] = Part.Type;
  Put32(Values.Descriptor, FlashDescriptorId, Part.Id);
  Put16(Values.Descriptor, FlashDescriptorBlockSize, Part.BlockSize);
  Put16(Values.Descriptor, FlashDescriptorBlockCount, Part.BlockCount);
  // Type selects the layout of TypeData: types other than SPI share the mapped layout with its
  // three addresses.
  if (Part.Type == FlashTypeSpi) {
    std::vector<uint8_t> &Data = Values.TypeData;
    Data.assign(SpiDataMinimumSize, 0);
    std::memcpy(&Data[SpiDataOpcodeMenu], Part.OpcodeMenu, 8);
    Put16(Data, SpiDataOpcodeTypes, Part.OpcodeTypes);
    Data[SpiDataPrefixOpcodes] = Part.PrefixOpcodes[0];
    Data[SpiDataPrefixOpcodes + 1] = Part.PrefixOpcodes[1];
    Data[SpiDataWriteStatusRequired] = Part.WriteStatusRequired;
    Data[SpiDataWrite64Bytes] = Part.Write64Bytes;
    Data[SpiDataIdByteCount] = Part.IdByteCount;
    Data[SpiDataNoWriteEnableDerivation] = Part.NoWriteEnableDerivation;
    Put32(Data, SpiDataEraseBlockSize, Part.EraseBlockSize);
  } else {
    std::vector<uint8_t> &Data = Values.TypeData;
    Data.assign(MappedDataMinimumSize, 0);
    Put64(Data, MappedDataIdAddress, Part.IdAddress);
    Put64(Data, MappedDataCommandAddress1, Part.CommandAddress1);
    Put64(Data, MappedDataCommandAddress2, Part.CommandAddress2);
  }
  Values.Name1.assign(Part.Name.begin(), Part.Name.end());
  Values.Name2.assign(Part.Maker.begin(), Part.Maker.end());
  return Values;
}

}  // namespace emu
