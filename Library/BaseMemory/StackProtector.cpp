// SPDX-License-Identifier: BSD-2-Clause-Patent
// The stack protector's runtime inside an EFI image, which has no C library:
// the guard every protected frame stores (mixed with its stack pointer) and
// the routine its epilogue calls to compare it. The compiler's x86-64 Windows
// target always reads one global guard, as systemd-boot's images do on ELF
// with -mstack-protector-guard=global. Every add_efi_image() links this file;
// the linker keeps the two only when protected code refers to them, so their
// presence in the link map shows the protector is on (Tools/CheckPeImage.py).
#include "Uefi/UefiBaseType.h"

extern "C" {

// Not a secret (the image can be read): it catches an overrun of a stack
// buffer by accident, not an attacker who knows the image. The low byte is
// zero so that a string copy cannot write the guard back as it was.
// Read-only: the guard is never written, and initialised data would cost the
// image a file block of its own.
extern const UINT64 __security_cookie = 0x2F8A4C19D3B67E00ULL;

// A smashed frame must not return: the processor stops where it is, with
// interrupts off, rather than run on with a return address of unknown origin.
void __security_check_cookie(UINT64 Cookie) {
  if (Cookie == __security_cookie) {
    return;
  }
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}
}
