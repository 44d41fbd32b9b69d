// SPDX-License-Identifier: BSD-2-Clause-Patent
// The controller's side of probing one SPI part: its opcode registers and
// component capabilities, the read-ID cycle, the descriptor sections and the
// BIOS region the flash size and ranges come from, the chipset's BIOS
// control, and the registers recorded for S3 resume.
#include "BuildSettings.h"
#include "HardwareAccess.h"
#include "S3BootScript/S3BootScript.h"
#include "Spi.h"
#include "SpiRegisters.h"

// PI boot-script width code of one 32-bit unit.
inline constexpr UINT32 BootScriptWidthUint32 = 2;

// The registers restored on S3 resume, as offsets into the root-complex block.
static const UINT32 mS3RestoredRegisters[] = {
    RootComplexSpiOffset + SpiSsfs,    RootComplexSpiOffset + SpiPreop, RootComplexSpiOffset + SpiOpmenu0,
    RootComplexSpiOffset + SpiOpmenu1, RootComplexSpiOffset + SpiLvscc, RootComplexSpiOffset + SpiUvscc,
};

VOID SpiProgramOpcodes(UINT32 OpcodeMenu0, UINT32 OpcodeMenu1, UINT16 OpcodeTypes, UINT16 PrefixOpcodes,
                       UINT32 ComponentCapabilities) {
  SpiWrite32(SpiOpmenu0, OpcodeMenu0);
  SpiWrite32(SpiOpmenu1, OpcodeMenu1);
  SpiWrite16(SpiOptype, OpcodeTypes);
  SpiWrite16(SpiPreop, PrefixOpcodes);
  SpiWrite32(SpiLvscc, ComponentCapabilities);
  SpiWrite32(SpiUvscc, ComponentCapabilities);
}

// A cycle that was never started or did not end leaves the data register
// at the 0 written before it; it is then not read.
EFI_STATUS SpiReadId(UINT8 ByteCount, UINT32 *Id) {
  SpiWrite32(SpiFdata0, 0);
  EFI_STATUS Status = SpiRunCycle(FALSE, 0, ByteCount, 0, FALSE, TRUE, TRUE);
  if (Status != EFI_TIMEOUT) {
    *Id = SpiRead32(SpiFdata0);
  }
  return Status;
}

VOID SpiReadBiosRegion(UINT64 *Base, UINT64 *Limit) {
  UINT32 Bfpr = SpiRead32(SpiBfpr);
  *Base = (UINT64)(Bfpr & 0x7FFF) << 12;
  *Limit = (UINT64)((Bfpr >> 16) & 0x7FFF) << 12;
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

// Each entry's data is the register's present content, read as memory.
VOID SpiRecordRegistersForResume(VOID) {
  for (UINTN Index = 0; Index < sizeof(mS3RestoredRegisters) / sizeof(mS3RestoredRegisters[0]); Index++) {
    UINT32 Address = ReadRootComplexBase() + mS3RestoredRegisters[Index];
    RecordMemWrite(BootScriptWidthUint32, Address, 1, (const VOID *)(UINTN)Address);
  }
}
