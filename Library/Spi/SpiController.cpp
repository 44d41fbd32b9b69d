// SPDX-License-Identifier: BSD-2-Clause-Patent
// The controller's register base and the flash-window copy (set at start-up,
// registered for runtime conversion), the register accessors through that
// base, single SPI cycles, the idle wait and the descriptor's component count.
// Every register access is one load or store of the register's width.
#include "BuildSettings.h"
#include "HardwareAccess.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi.h"
#include "SpiCycle.h"
#include "SpiRegisters.h"
#include "StatusCodeReport/StatusCodeReport.h"

static UINT64 mSpiBase;
static UINT64 mFlashBase;
static UINT8 mDensityBits;
// Set by a time-out, cleared by SpiStartup (see SpiRunCycle).
static BOOLEAN mControllerUnresponsive;

UINT8 SpiRead8(UINT32 Offset) { return MmioRead8(mSpiBase + Offset); }
UINT16 SpiRead16(UINT32 Offset) { return MmioRead16(mSpiBase + Offset); }
UINT32 SpiRead32(UINT32 Offset) { return MmioRead32(mSpiBase + Offset); }
VOID SpiWrite8(UINT32 Offset, UINT8 Value) { MmioWrite8(mSpiBase + Offset, Value); }
VOID SpiWrite16(UINT32 Offset, UINT16 Value) { MmioWrite16(mSpiBase + Offset, Value); }
VOID SpiWrite32(UINT32 Offset, UINT32 Value) { MmioWrite32(mSpiBase + Offset, Value); }

BOOLEAN SpiControllerPresent(VOID) { return mSpiBase != 0; }

UINT32 ReadRootComplexBase(VOID) {
  return MmioRead32(PciExpressBase + LpcBridgeConfigOffset + LpcRootComplexBaseRegister) & ~RootComplexBaseEnable;
}

UINT8 SpiDensityFieldBits(VOID) { return mDensityBits; }

// LPC bridge device IDs (vendor 8086h) of the chipsets with the SPI
// controller at root-complex base + 0x3800 (Intel ICH9/ICH10 and 5- to
// 9-series PCH datasheets): up to the 7-series with 3-bit descriptor
// densities, then with 4-bit ones. ICH7/ICH8 keep it at + 0x3020 in another
// layout; from the 100-series on there is no root-complex block.
typedef struct {
  UINT16 First;
  UINT16 Last;
} DEVICE_ID_RANGE;

static const DEVICE_ID_RANGE mSpiBridges[] = {
    {0x2910, 0x2919}, {0x3A10, 0x3A1E}, {0x3B00, 0x3B1E}, {0x1C40, 0x1C5F}, {0x1D40, 0x1D41},
    {0x1E40, 0x1E5F}, {0x2310, 0x2310}, {0x2390, 0x2390}, {0x8C40, 0x8C5F}, {0x9C40, 0x9C4F},
    {0x8D40, 0x8D5F}, {0x8CC0, 0x8CCF}, {0x9CC0, 0x9CCF},
};
static const UINTN mNarrowFieldBridges = 8;  // the first ranges

EFI_STATUS FindSpiBlock(UINT32 *RootComplexBase, UINT8 *DensityBits) {
  UINT32 Id = MmioRead32(PciExpressBase + LpcBridgeConfigOffset + LpcIdentificationRegister);
  UINT16 Device = (UINT16)(Id >> 16);
  UINTN Index = 0;
  while (Index < sizeof(mSpiBridges) / sizeof(mSpiBridges[0]) &&
         (Device < mSpiBridges[Index].First || Device > mSpiBridges[Index].Last)) {
    Index++;
  }
  if ((UINT16)Id != IntelVendorId || Index == sizeof(mSpiBridges) / sizeof(mSpiBridges[0])) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Register = MmioRead32(PciExpressBase + LpcBridgeConfigOffset + LpcRootComplexBaseRegister);
  UINT32 Base = Register & ~RootComplexBaseEnable;
  if ((Register & RootComplexBaseEnable) == 0 || Base == 0 || Register == 0xFFFFFFFF) {
    return EFI_NOT_FOUND;
  }
  *RootComplexBase = Base;
  *DensityBits = Index < mNarrowFieldBridges ? 3 : 4;
  return EFI_SUCCESS;
}

EFI_STATUS SpiStartup(VOID) {
  mControllerUnresponsive = FALSE;
  UINT32 RootComplexBase;
  // Without an established block the base stays 0: nothing is written where
  // the block may hold something else, or where memory is.
  EFI_STATUS Status = FindSpiBlock(&RootComplexBase, &mDensityBits);
  mSpiBase = EFI_ERROR(Status) ? 0 : (UINT32)(RootComplexBase + RootComplexSpiOffset);
  if (EFI_ERROR(Status)) {
    ReportStatusCodeFull(EFI_ERROR_CODE | EFI_ERROR_MINOR, SpiControllerUnsupportedCode, (UINT32)Status,
                         &gDriverCallerIdGuid, NULL);
  }
  mFlashBase = FlashBaseAddress;
  SetUpBootPhaseTracking();
  RegisterForConversion((VOID **)&mFlashBase);
  RegisterForConversion((VOID **)&mSpiBase);
  return EFI_SUCCESS;
}

EFI_STATUS SpiTeardown(VOID) {
  TearDownBootPhaseTracking();
  UnregisterForConversion((VOID **)&mFlashBase);
  UnregisterForConversion((VOID **)&mSpiBase);
  return EFI_SUCCESS;
}

// Both sequencing modes' status registers hold the same bits, at other
// positions: hardware sequencing's 16-bit HSFS, software sequencing's 8-bit SSFS.
typedef struct {
  UINT16 CycleInProgress;
  UINT16 Done;
  UINT16 CycleError;
  UINT16 AccessError;
} SPI_STATUS_BITS;

static const SPI_STATUS_BITS mHardwareStatus = {HsfsCycleInProgress, HsfsDone, HsfsCycleError, HsfsAccessError};
static const SPI_STATUS_BITS mSoftwareStatus = {SsfsCycleInProgress, SsfsDone, SsfsCycleError, SsfsAccessError};

static UINT16 ReadStatus(BOOLEAN HardwareSequencing) {
  return HardwareSequencing ? SpiRead16(SpiHsfs) : SpiRead8(SpiSsfs);
}

// Writing done and the error bits back as set clears them.
static VOID ClearStatus(BOOLEAN HardwareSequencing, const SPI_STATUS_BITS *Bits, UINT16 Status) {
  Status |= (UINT16)(Bits->Done | Bits->CycleError | Bits->AccessError);
  if (HardwareSequencing) {
    SpiWrite16(SpiHsfs, Status);
  } else {
    SpiWrite8(SpiSsfs, (UINT8)Status);
  }
}

EFI_STATUS SpiWaitIdle(BOOLEAN HardwareSequencing) {
  if (mSpiBase == 0) {
    return EFI_DEVICE_ERROR;
  }
  const SPI_STATUS_BITS *Bits = HardwareSequencing ? &mHardwareStatus : &mSoftwareStatus;
  for (UINT32 Poll = 0;; Poll++) {
    UINT16 Status = ReadStatus(HardwareSequencing);
    if ((Status & Bits->CycleInProgress) == 0) {
      ClearStatus(HardwareSequencing, Bits, Status);
      return EFI_SUCCESS;
    }
    if (Poll == SpiStatusPollLimit) {
      return EFI_DEVICE_ERROR;
    }
  }
}

// Waits for done or error, clears them, and reports how the cycle ended.
static EFI_STATUS WaitCycleEnd(BOOLEAN HardwareSequencing) {
  const SPI_STATUS_BITS *Bits = HardwareSequencing ? &mHardwareStatus : &mSoftwareStatus;
  for (UINT32 Poll = 0;; Poll++) {
    UINT16 Status = ReadStatus(HardwareSequencing);
    if ((Status & (Bits->Done | Bits->CycleError)) != 0 || Poll == SpiStatusPollLimit) {
      ClearStatus(HardwareSequencing, Bits, Status);
      if ((Status & (Bits->Done | Bits->CycleError)) == 0) {
        return EFI_TIMEOUT;
      }
      if ((Status & (Bits->CycleError | Bits->AccessError)) != 0) {
        return EFI_DEVICE_ERROR;
      }
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS SpiRunCycle(BOOLEAN HardwareSequencing, UINT32 Address, UINT8 ByteCount, UINT8 Cycle,
                       BOOLEAN UsePrefixOpcode1, BOOLEAN Atomic, BOOLEAN DataCycle) {
  if (mSpiBase == 0) {
    return EFI_DEVICE_ERROR;
  }
  if (mControllerUnresponsive) {
    return EFI_TIMEOUT;
  }
  if (EFI_ERROR(SpiWaitIdle(HardwareSequencing))) {
    mControllerUnresponsive = TRUE;
    return EFI_TIMEOUT;  // the controller never became idle: no cycle was started
  }
  SpiWrite32(SpiFaddr, Address);
  if (HardwareSequencing) {
    SpiWrite16(SpiHsfc, (UINT16)((SpiRead16(SpiHsfc) & 0xC0FF) | ((UINT16)ByteCount << 8)));
    SpiWrite16(SpiHsfc, (UINT16)((SpiRead16(SpiHsfc) & 0xFFF9) | ((UINT16)Cycle << 1)));
    SpiWrite16(SpiHsfc, (UINT16)(SpiRead16(SpiHsfc) | HsfcGo));
  } else {
    UINT16 Control = (UINT16)(((UINT16)ByteCount << 8) | ((UINT16)Cycle << 4) | SsfcGo);
    if (UsePrefixOpcode1) {
      Control |= SsfcPrefix1;
    }
    if (Atomic) {
      Control |= SsfcAtomic;
    }
    if (DataCycle) {
      Control |= SsfcDataCycle;
    }
    SpiWrite16(SpiSsfc, (UINT16)((SpiRead16(SpiSsfc) & SsfcKeptBits) | Control));
  }
  ReportStatusCodeValue(EFI_PROGRESS_CODE, SpiCycleProgressCode);
  EFI_STATUS Status = WaitCycleEnd(HardwareSequencing);
  if (Status == EFI_TIMEOUT) {
    mControllerUnresponsive = TRUE;
  }
  return Status;
}

EFI_STATUS SpiGetComponentCount(UINT8 *Count) {
  if (Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (mSpiBase == 0 || (SpiRead32(SpiHsfs) & HsfsDescriptorValid) == 0) {
    return EFI_UNSUPPORTED;
  }
  SpiWrite32(SpiFdoc, FdocMapDword1);
  *Count = (UINT8)(((SpiRead32(SpiFdod) >> 8) & 0x3) + 1);
  return EFI_SUCCESS;
}
