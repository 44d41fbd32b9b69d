// SPDX-License-Identifier: BSD-2-Clause-Patent
// The slide in each page: 0x90 (nop) up to the last 12 bytes, then "mov rax,
// imm64; jmp rax" to StaleCodeCounter. Pages are boot-services code so the
// firmware lets them run. Pages the firmware has handed out again (pool
// reuses freed image pages) cannot be trapped and are only counted out.
#include "StaleCodeTrap.h"

#include "App.h"

static constexpr UINTN kMaxPages = 256;
static EFI_PHYSICAL_ADDRESS mTrapped[kMaxPages];
static UINTN mTrappedCount;
static volatile UINTN mCalls;
static UINTN mSelfTestCalls;

// Any signature: it only counts and returns EFI_SUCCESS (0) in rax.
static UINTN EFIAPI StaleCodeCounter(VOID) {
  mCalls = mCalls + 1;
  return 0;
}

static VOID FillSlide(UINT8 *Page) {
  for (UINTN Index = 0; Index < EFI_PAGE_SIZE - 12; Index++) {
    Page[Index] = 0x90;
  }
  UINT8 *Jump = Page + EFI_PAGE_SIZE - 12;
  UINT64 Target = (UINT64)&StaleCodeCounter;
  Jump[0] = 0x48;
  Jump[1] = 0xB8;
  for (UINTN Index = 0; Index < 8; Index++) {
    Jump[2 + Index] = (UINT8)(Target >> (8 * Index));
  }
  Jump[10] = 0xFF;
  Jump[11] = 0xE0;
}

UINTN ArmStaleCodeTrap(UINT64 Base, UINT64 Size, UINTN *Pages) {
  EFI_PHYSICAL_ADDRESS Start = Base & ~(EFI_PAGE_SIZE - 1);
  UINTN Count = (UINTN)((Base + Size - Start + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE);
  *Pages = Count;
  UINTN Armed = 0;
  for (UINTN Page = 0; Page < Count; Page++) {
    EFI_PHYSICAL_ADDRESS Address = Start + Page * EFI_PAGE_SIZE;
    BOOLEAN Already = FALSE;
    for (UINTN Index = 0; Index < mTrappedCount; Index++) {
      Already = Already || mTrapped[Index] == Address;
    }
    if (Already) {
      Armed++;
      continue;
    }
    if (mTrappedCount == kMaxPages ||
        EFI_ERROR(gBS->AllocatePages(AllocateAddress, EfiBootServicesCode, 1, &Address))) {
      continue;
    }
    FillSlide((UINT8 *)Address);
    mTrapped[mTrappedCount++] = Address;
    Armed++;
  }
  return Armed;
}

VOID DisarmStaleCodeTraps(VOID) {
  for (UINTN Index = 0; Index < mTrappedCount; Index++) {
    gBS->FreePages(mTrapped[Index], 1);
  }
  mTrappedCount = 0;
}

UINTN StaleCodeCalls(VOID) { return mCalls - mSelfTestCalls; }

BOOLEAN StaleCodeTrapSelfTest(VOID) {
  if (mTrappedCount == 0) {
    return FALSE;
  }
  typedef UINTN(EFIAPI * ANY_ENTRY)(VOID *, VOID *);
  UINTN Before = mCalls;
  UINTN Result = ((ANY_ENTRY)(mTrapped[0] + 0x321))(nullptr, nullptr);
  BOOLEAN Caught = mCalls == Before + 1 && Result == 0;
  mSelfTestCalls += mCalls - Before;
  return Caught;
}
