// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine as the driver image has it: this file and the engine's
// sources are compiled and linked with the image's own flags into a small PE
// image, which ImageFormatBenchmark loads on the host and calls in the
// image's calling convention. The entry hands out the 8-bit front end.
#include "Print/Print.h"

typedef UINTN (*FORMAT_ASCII)(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);

// Handed out from a stored pointer: the image then has the base relocation
// every image needs, and the benchmark's loader applies it.
static FORMAT_ASCII const volatile mFormatAscii = FormatAscii;

extern "C" EFI_STATUS EFIAPI FormatEngineEntry(VOID *Table, VOID *Unused) {
  *(FORMAT_ASCII *)Table = mFormatAscii;
  return EFI_SUCCESS;
}
