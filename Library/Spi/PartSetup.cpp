// SPDX-License-Identifier: BSD-2-Clause-Patent
// The controller's side of probing one SPI part: its opcode registers and
// component capabilities, the read-ID cycle, the descriptor sections and the
// BIOS region the flash size and ranges come from, the chipset's BIOS
// control, and the registers recorded for S3 resume.
#include "BuildSettings.h"
#include "HardwareAccess.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi.h"
#include "SpiCycle.h"
#include "SpiRegisters.h"

// PI boot-script width code of one 32-bit unit.
inline constexpr UINT32 BootScriptWidthUint32 = 2;

// The registers restored on S3 resume, as offsets into the root-complex
// block: status and control, then the three of the menu, then the two
// capability registers.
static const UINT32 mS3RestoredRegisters[] = {
    RootComplexSpiOffset + SpiSsfs,    RootComplexSpiOffset + SpiPreop, RootComplexSpiOffset + SpiOpmenu0,
    RootComplexSpiOffset + SpiOpmenu1, RootComplexSpiOffset + SpiLvscc, RootComplexSpiOffset + SpiUvscc,
};

// The registers of mS3RestoredRegisters (bit n: entry n) the last
// SpiProgramOpcodes could not program: the menu's three, the capabilities' two.
static UINT8 mUnprogrammed;
inline constexpr UINT8 UnprogrammedMenu = 0x0E;
inline constexpr UINT8 UnprogrammedCapabilities = 0x30;

VOID SpiProgramOpcodes(UINT32 OpcodeMenu0, UINT32 OpcodeMenu1, UINT16 OpcodeTypes, UINT16 PrefixOpcodes,
                       UINT32 ComponentCapabilities) {
  mUnprogrammed = 0;
  if ((SpiRead16(SpiHsfs) & HsfsFlashLockDown) != 0) {
    mUnprogrammed = UnprogrammedMenu;
  } else {
    SpiWrite32(SpiOpmenu0, OpcodeMenu0);
    SpiWrite32(SpiOpmenu1, OpcodeMenu1);
    SpiWrite16(SpiOptype, OpcodeTypes);
    SpiWrite16(SpiPreop, PrefixOpcodes);
  }
  if ((SpiRead32(SpiLvscc) & LvsccVendorComponentLock) != 0) {
    mUnprogrammed |= UnprogrammedCapabilities;
  } else {
    SpiWrite32(SpiLvscc, ComponentCapabilities);
    SpiWrite32(SpiUvscc, ComponentCapabilities);
  }
}

// A locked menu is the platform's: an entry that would send an address, or
// write, or another opcode, may program or erase the part.
UINT8 SpiReadIdEntry(UINT8 Opcode) {
  if ((mUnprogrammed & UnprogrammedMenu) == 0) {
    return 0;
  }
  UINT8 Entry = 0;
  for (UINT32 Types = SpiRead16(SpiOptype); Entry < SpiNoMenuEntry; Entry++, Types >>= 2) {
    if ((Types & 0x3) == 0 && (UINT8)(SpiRead32(SpiOpmenu0 + (Entry & 4)) >> (8 * (Entry & 3))) == Opcode) {
      break;
    }
  }
  return Entry;
}

// Without a prefix: an atomic cycle would send write enable first and leave
// the part's write-enable latch set. A cycle that was never started or did
// not end leaves the data register at the 0 written before it; it is then
// not read.
EFI_STATUS SpiReadId(UINT8 ByteCount, UINT8 Entry, UINT32 *Id) {
  SpiWrite32(SpiFdata0, 0);
  EFI_STATUS Status = SpiRunCycle(FALSE, 0, ByteCount, Entry, FALSE, FALSE, TRUE);
  if (Status != EFI_TIMEOUT) {
    *Id = SpiRead32(SpiFdata0);
  }
  return Status;
}

VOID SpiReadBiosRegion(UINT64 *Base, UINT64 *Limit) {
  UINT32 Bfpr = SpiRead32(SpiBfpr);
  UINT32 Field = SpiDensityFieldBits() == 3 ? 0x1FFF : 0x7FFF;
  *Base = (UINT64)(Bfpr & Field) << 12;
  *Limit = (UINT64)((Bfpr >> 16) & Field) << 12;
}

BOOLEAN SpiDescriptorValid(VOID) { return (SpiRead32(SpiHsfs) & HsfsDescriptorValid) != 0; }

UINT32 SpiReadDescriptorMaster(VOID) {
  SpiWrite32(SpiFdoc, FdocMasterDword0);
  return SpiRead32(SpiFdod);
}

UINT32 SpiReadDescriptorComponent(VOID) {
  SpiWrite32(SpiFdoc, FdocComponentDword0);
  return SpiRead32(SpiFdod);
}

VOID SpiClearBiosReadConfiguration(VOID) {
  UINT64 BiosControl = PciExpressBase + LpcBridgeConfigOffset + LpcBiosControlRegister;
  MmioWrite8(BiosControl, (UINT8)(MmioRead8(BiosControl) & 0xF3));
}

// Each entry's data is the register's present content, read as memory. A
// register the driver could not program holds the platform's value, which
// the platform restores itself.
VOID SpiRecordRegistersForResume(VOID) {
  for (UINTN Index = 0; Index < sizeof(mS3RestoredRegisters) / sizeof(mS3RestoredRegisters[0]); Index++) {
    if (((mUnprogrammed >> Index) & 1) != 0) {
      continue;
    }
    UINT32 Address = ReadRootComplexBase() + mS3RestoredRegisters[Index];
    RecordMemWrite(BootScriptWidthUint32, Address, 1, (const VOID *)(UINTN)Address);
  }
}
