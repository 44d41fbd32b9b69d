// SPDX-License-Identifier: BSD-2-Clause-Patent
// Random BVDT bytes (and the flash bytes right after the table) in the
// emulated flash window, then every item type at random capacities. Buffers
// are exactly the capacity given, so ASan catches a store past it; the size
// protocol and the termination of what is returned are checked.
//
// Input: byte 0 capacity (0-63), bytes 1-512 the table (zero-padded), up to
// 16 more bytes the flash that follows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "BuildSettings.h"
#include "Bvdt/BvdtReader.h"
#include "Flash/FlashWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  emu::FlashWindow &Flash = emu::FlashWindow::Get();
  const UINTN Capacity = Data[0] & 0x3F;
  Data++;
  Size--;
  uint8_t *Table = Flash.Bvdt();
  memset(Table, 0, BvdtSize);
  memset(Table + BvdtSize, emu::FlashWindow::kErased, 16);
  memcpy(Table, Data, Size < BvdtSize ? Size : BvdtSize);
  if (Size > BvdtSize) {
    memcpy(Table + BvdtSize, Data + BvdtSize, Size - BvdtSize < 16 ? Size - BvdtSize : 16);
  }

  for (INT32 Type = -1; Type <= 9; Type++) {
    for (UINTN Cap : {(UINTN)0, Capacity, (UINTN)BvdtSize}) {
      CHAR16 *Buffer = static_cast<CHAR16 *>(malloc(Cap * sizeof(CHAR16)));
      UINTN Reported = Cap;
      EFI_STATUS Status = GetBvdtInfo(Type, &Reported, Buffer);
      if (Type < BvdtBuildDate || Type > BvdtReleaseDate) {
        if (Status != EFI_INVALID_PARAMETER || Reported != Cap) {
          abort();
        }
      } else if (Status == EFI_SUCCESS) {
        // Terminated exactly at Reported - 1, and the text fits the table.
        if (Reported == 0 || Reported > Cap || Reported > BvdtSize || Buffer[Reported - 1] != 0) {
          abort();
        }
        for (UINTN I = 0; I + 1 < Reported; I++) {
          if (Buffer[I] == 0) {
            abort();
          }
        }
      } else if (Status == EFI_BUFFER_TOO_SMALL) {
        if (Reported <= Cap || Reported > BvdtSize) {
          abort();
        }
      } else if (Status != EFI_NOT_FOUND || Reported != Cap) {
        abort();
      }
      free(Buffer);
    }
  }
  return 0;
}
