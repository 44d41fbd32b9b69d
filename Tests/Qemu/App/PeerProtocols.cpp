// SPDX-License-Identifier: BSD-2-Clause-Patent
// Awaited protocols and the memory map, as seen by an outside module.
#include "PeerProtocols.h"

#include "App.h"

namespace {

// Protocols the start-up chain arms notifications for.
constexpr EFI_GUID kAwaitedProtocolGuid = {
    0x8BFFF2C1, 0x0BB8, 0x47FD, {0x9F, 0x6A, 0xAE, 0xC1, 0x01, 0xAC, 0xBE, 0x6E}};
constexpr EFI_GUID kPointerConversionProtocolGuid = {
    0x1C2E4602, 0xE3BA, 0x4B07, {0xE3, 0xB8, 0x35, 0x55, 0xA5, 0x1C, 0x61, 0x3A}};
constexpr EFI_GUID kDxeSmmReadyToLockProtocolGuid = {
    0x60FF8964, 0xE906, 0x41D0, {0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E}};

// The index into this list is also the index into mHandles. CmdAfterUnload expects exactly three
// installations, so a change in length has to be made there too.
const EFI_GUID *const kAwaited[] = {&kAwaitedProtocolGuid, &kPointerConversionProtocolGuid,
                                    &kDxeSmmReadyToLockProtocolGuid};
constexpr UINTN kAwaitedCount = sizeof(kAwaited) / sizeof(kAwaited[0]);

// Running total of calls through the table below; nothing here resets it.
volatile UINTN mConversionCalls;

EFI_STATUS EFIAPI CountConversionCall(VOID *Address) {
  mConversionCalls = mConversionCalls + 1;
  return EFI_SUCCESS;
}

typedef EFI_STATUS(EFIAPI *CONVERSION_MEMBER)(VOID *Address);
// All six members lead to the same counter, so a call is counted whichever member is used.
CONVERSION_MEMBER mConversionTable[6] = {CountConversionCall, CountConversionCall, CountConversionCall,
                                         CountConversionCall, CountConversionCall, CountConversionCall};
// Zero-filled interface shared by the two protocols that have no table of members here.
UINT64 mTagInterface[2];

// A null entry means that the protocol at this index is not installed by us.
EFI_HANDLE mHandles[kAwaitedCount];

// A static buffer means that reading the map needs no pool allocation, which could itself alter
// the map. The alignment suits the 64-bit fields of the descriptors.
alignas(8) UINT8 mMapBuffer[64 * 1024];

}  // namespace

UINTN InstallAwaitedProtocols(VOID) {
  UINTN Installed = 0;
  for (UINTN Index = 0; Index < kAwaitedCount; Index++) {
    VOID *Interface =
        kAwaited[Index] == &kPointerConversionProtocolGuid ? (VOID *)mConversionTable : (VOID *)mTagInterface;
    // A null handle makes the firmware create a new one instead of adding the protocol to an
    // existing handle.
    mHandles[Index] = nullptr;
    if (!EFI_ERROR(gBS->InstallProtocolInterface(&mHandles[Index], kAwaited[Index], EFI_NATIVE_INTERFACE, Interface))) {
      Installed++;
    } else {
      mHandles[Index] = nullptr;
    }
  }
  return Installed;
}

VOID UninstallAwaitedProtocols(VOID) {
  for (UINTN Index = 0; Index < kAwaitedCount; Index++) {
    if (mHandles[Index] != nullptr) {
      // The firmware matches the interface pointer as well as the GUID, so this choice must mirror
      // the one made at installation.
      VOID *Interface =
          kAwaited[Index] == &kPointerConversionProtocolGuid ? (VOID *)mConversionTable : (VOID *)mTagInterface;
      gBS->UninstallProtocolInterface(mHandles[Index], kAwaited[Index], Interface);
      // Cleared so that a repeated call skips this entry.
      mHandles[Index] = nullptr;
    }
  }
}

UINTN PointerConversionCalls(VOID) { return mConversionCalls; }

UINT64 PagesOfType(UINT32 Type) {
  UINTN MapSize = sizeof(mMapBuffer);
  UINTN MapKey = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  if (EFI_ERROR(gBS->GetMemoryMap(&MapSize, (EFI_MEMORY_DESCRIPTOR *)mMapBuffer, &MapKey, &DescriptorSize, &Version)) ||
      DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return 0;
  }
  UINT64 Pages = 0;
  // The stride is the firmware's descriptor size, which may exceed the structure: with 48-byte
  // descriptors and a 40-byte structure, plain array indexing would go wrong from the second entry
  // on.
  for (UINTN Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
    const EFI_MEMORY_DESCRIPTOR *D = (const EFI_MEMORY_DESCRIPTOR *)(mMapBuffer + Offset);
    if (D->Type == Type) {
      Pages += D->NumberOfPages;
    }
  }
  return Pages;
}

UINT64 FreeConventionalPages(VOID) { return PagesOfType(EfiConventionalMemory); }
