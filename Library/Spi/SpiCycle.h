// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside the SPI layer: finding the controller, the boot-phase set-up and
// single cycles, for the layer's own files and tests. Other units probe
// through Spi.h.
#pragma once

#include "Uefi/UefiBaseType.h"

// Status polls give up after this many reads: a controller that never
// finishes must not hang the boot.
inline constexpr UINT32 SpiStatusPollLimit = 0x100000;

// The root-complex block base from LPC register 0xF0, enable bit cleared; read afresh each time.
UINT32 ReadRootComplexBase(VOID);
// The block base of a bridge whose SPI controller is at + 0x3800, with the
// width of its descriptor density fields (3 or 4 bits). EFI_UNSUPPORTED for
// any other bridge (also an absent one), EFI_NOT_FOUND when the block is not
// enabled or reads 0 or all ones; the out-parameters are then untouched.
EFI_STATUS FindSpiBlock(UINT32 *RootComplexBase, UINT8 *DensityBits);
// The boot-phase part of SpiStartup and SpiTeardown: the exit-boot-services
// event outside SMM, the runtime attribute on the root-complex block, and
// (when enabled at build time, inside SMM) the SMM service lookup; its
// tear-down closes the event.
EFI_STATUS SetUpBootPhaseTracking(VOID);
VOID TearDownBootPhaseTracking(VOID);
// Waits until no cycle is in progress and clears done and the error bits.
// EFI_DEVICE_ERROR when the controller stays busy past the poll limit.
EFI_STATUS SpiWaitIdle(BOOLEAN HardwareSequencing);

// One cycle. ByteCount is data bytes minus one (0-63); Cycle is the cycle type
// (0-3, hardware) or the opcode-menu index (0-7, software). The last three
// flags matter under software sequencing only. EFI_DEVICE_ERROR on a cycle or
// access error or when the controller is absent; EFI_TIMEOUT when the
// controller never became idle (no cycle started) or the cycle did not end.
// After one time-out the controller is taken as unresponsive until the next
// SpiStartup: every later cycle answers EFI_TIMEOUT at once instead of
// waiting out the whole bound again (one per flash candidate otherwise).
EFI_STATUS SpiRunCycle(BOOLEAN HardwareSequencing, UINT32 Address, UINT8 ByteCount, UINT8 Cycle,
                       BOOLEAN UsePrefixOpcode1, BOOLEAN Atomic, BOOLEAN DataCycle);
