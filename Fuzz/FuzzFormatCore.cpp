// SPDX-License-Identifier: BSD-2-Clause-Patent
// Random format texts and arguments into buffers of random size, in every
// combination of 8-bit / UCS-2 format and output. The output buffer is
// exactly BufferSize characters, so ASan catches any store past the bound; the
// result must be terminated at the returned count whenever BufferSize >= 1.
// Every argument is a pointer into a blob ending in zeros, so string, GUID and
// time directives always read valid memory, while integer directives see
// arbitrary values; the format never asks for more arguments than are passed.
//
// Input: byte 0 flags (bit 0 UCS-2 format, bit 1 UCS-2 output), bytes 1-2
// buffer size (0-1023), byte 3 argument selector, bytes 4-67 the blob, the
// rest the format text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Print/Print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 4) {
    return 0;
  }
  const bool Ucs2Format = Data[0] & 1;
  const bool Ucs2Out = Data[0] & 2;
  const UINTN BufferSize = (Data[1] | (Data[2] << 8)) & 0x3FF;
  const uint8_t Selector = Data[3];
  Data += 4;
  Size -= 4;

  constexpr size_t kBlob = 64;
  uint8_t Blob[kBlob + 24] = {};  // the tail stays zero: terminators in both widths, room for a GUID or time
  size_t BlobBytes = Size < kBlob ? Size : kBlob;
  memcpy(Blob, Data, BlobBytes);
  Data += BlobBytes;
  Size -= BlobBytes;

  // The format in a buffer of exactly its size plus terminator.
  const size_t Step = Ucs2Format ? 2 : 1;
  size_t FormatBytes = Size / Step * Step;
  // A directive takes at most one argument, plus one per '*': the format is
  // cut before it could ask for more than the sixteen passed.
  size_t Takers = 0;
  size_t Kept = 0;
  for (; Kept < FormatBytes; Kept += Step) {
    unsigned C = Step == 2 ? (Data[Kept] | (Data[Kept + 1] << 8)) : Data[Kept];
    if ((C == '%' || C == '*') && ++Takers > 16) {
      break;
    }
  }
  std::vector<uint8_t> Format(Kept + Step, 0);
  memcpy(Format.data(), Data, Kept);

  // Sixteen arguments: null now and then, else somewhere in the blob.
  VOID *A[16];
  for (int I = 0; I < 16; I++) {
    uint8_t Pick = (uint8_t)(Selector * (I + 1) + I);
    A[I] = (Pick % 11 == 0) ? nullptr : Blob + Pick % kBlob;
  }

  const size_t OutStep = Ucs2Out ? 2 : 1;
  uint8_t *Out = static_cast<uint8_t *>(malloc(BufferSize * OutStep));
  UINTN Flags = (Ucs2Format ? FormatUcs2 : 0) | (Ucs2Out ? OutputUcs2 : 0);
  UINTN Count = FormatWithFlags(Out, BufferSize, Flags, Format.data(), A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7],
                                A[8], A[9], A[10], A[11], A[12], A[13], A[14], A[15]);
  if (BufferSize == 0) {
    if (Count != 0) {
      abort();
    }
  } else {
    if (Count > BufferSize - 1) {
      abort();
    }
    bool Terminated = Ucs2Out ? (Out[2 * Count] == 0 && Out[2 * Count + 1] == 0) : Out[Count] == 0;
    if (!Terminated) {
      abort();
    }
  }
  free(Out);
  return 0;
}
