// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pattern search: 64 candidate offsets per step, testing the pattern's first
// two bytes at every offset at once; only a step with such a pair is looked
// at byte by byte. The image is built for general-purpose registers only,
// because some firmware starts images with the vector unit off (the first
// vector instruction then faults); the vector step runs only where the
// processor's control registers say the firmware enabled the unit, and a
// step in 64-bit words runs everywhere else.
#include "ByteSearch.h"

#include "BaseMemory/BaseMemory.h"
#include "HardwareAccess.h"

typedef UINT16 WORDS8 __attribute__((vector_size(16), aligned(1), may_alias));
typedef short SIGNED8 __attribute__((vector_size(16)));
typedef char SIGNED16 __attribute__((vector_size(16)));
typedef UINT64 UNALIGNED_UINT64 __attribute__((aligned(1), may_alias));

#define CR0_EMULATION (1ULL << 2)
#define CR0_TASK_SWITCHED (1ULL << 3)
#define CR4_OSFXSR (1ULL << 9)

// With emulation set or the state saves not enabled the first vector
// instruction is undefined; with task-switched set it faults into a handler
// that the firmware need not have.
static BOOLEAN VectorUnitUsable(VOID) {
  return (ReadControlRegister0() & (CR0_EMULATION | CR0_TASK_SWITCHED)) == 0 &&
         (ReadControlRegister4() & CR4_OSFXSR) != 0;
}

// Offset + 1 < Size holds wherever this is asked.
static inline BOOLEAN MatchesAt(const UINT8 *Data, UINTN Size, UINTN Offset, const UINT8 *Pattern,
                                UINTN PatternLength) {
  return Data[Offset] == Pattern[0] && Data[Offset + 1] == Pattern[1] && PatternLength <= Size - Offset &&
         MemCompare(Data + Offset + 2, Pattern + 2, PatternLength - 2) == 0;
}

// A step tests offsets Offset .. Offset + 63 and reads up to Offset + 64. Both
// skips return the first step at or after Offset that holds the pair, or the
// first offset from which no whole step fits below Last.

__attribute__((target("sse2"))) static UINTN SkipStepsVector(const UINT8 *Data, UINTN Offset, UINTN Last,
                                                             UINT16 Pair) {
  WORDS8 Head = (WORDS8){} + Pair;
  for (; Last - Offset >= 64; Offset += 64) {
    const UINT8 *P = Data + Offset;
    SIGNED8 Hits = (*(const WORDS8 *)P == Head) | (*(const WORDS8 *)(P + 1) == Head);
    Hits |= (*(const WORDS8 *)(P + 16) == Head) | (*(const WORDS8 *)(P + 17) == Head);
    Hits |= (*(const WORDS8 *)(P + 32) == Head) | (*(const WORDS8 *)(P + 33) == Head);
    Hits |= (*(const WORDS8 *)(P + 48) == Head) | (*(const WORDS8 *)(P + 49) == Head);
    if (__builtin_ia32_pmovmskb128((SIGNED16)Hits) != 0) {
      break;
    }
  }
  return Offset;
}

#define LOW7_BYTES 0x7F7F7F7F7F7F7F7FULL
#define ONE_BYTES 0x0101010101010101ULL

// 0x80 in each byte of Word that is zero and 0 elsewhere, with no carries
// between bytes (so no false marks next to a zero byte).
static inline UINT64 ZeroBytes(UINT64 Word) { return ~(((Word & LOW7_BYTES) + LOW7_BYTES) | Word | LOW7_BYTES); }

static UINTN SkipStepsGeneral(const UINT8 *Data, UINTN Offset, UINTN Last, UINT16 Pair) {
  UINT64 First = ONE_BYTES * (Pair & 0xFF);
  UINT64 Second = ONE_BYTES * (Pair >> 8);
  for (; Last - Offset >= 64; Offset += 64) {
    const UINT8 *P = Data + Offset;
    UINT64 Hits = 0;
    // Byte i of a word marks offset P + j + i: the first byte there and the second byte after it.
    for (UINTN J = 0; J < 64; J += 8) {
      Hits |= ZeroBytes(*(const UNALIGNED_UINT64 *)(P + J) ^ First) &
              ZeroBytes(*(const UNALIGNED_UINT64 *)(P + J + 1) ^ Second);
    }
    if (Hits != 0) {
      break;
    }
  }
  return Offset;
}

UINTN FindBytePattern(const UINT8 *Data, UINTN Size, UINTN Start, const UINT8 *Pattern, UINTN PatternLength) {
  if (Data == NULL || PatternLength < 2 || Start >= Size || PatternLength > Size - Start) {
    return BYTE_SEARCH_NOT_FOUND;
  }
  // Every offset whose whole pattern could fit: 0 .. Last.
  UINTN Last = Size - PatternLength;
  UINTN Offset = Start;
  UINT16 Pair = (UINT16)(Pattern[0] | (Pattern[1] << 8));
  BOOLEAN Vector = VectorUnitUsable();
  while (Last - Offset >= 64) {
    Offset = Vector ? SkipStepsVector(Data, Offset, Last, Pair) : SkipStepsGeneral(Data, Offset, Last, Pair);
    if (Last - Offset < 64) {
      break;
    }
    for (UINTN Index = 0; Index < 64; Index++) {
      if (MatchesAt(Data, Size, Offset + Index, Pattern, PatternLength)) {
        return Offset + Index;
      }
    }
    Offset += 64;
  }
  for (; Offset <= Last; Offset++) {
    if (MatchesAt(Data, Size, Offset, Pattern, PatternLength)) {
      return Offset;
    }
  }
  return BYTE_SEARCH_NOT_FOUND;
}
