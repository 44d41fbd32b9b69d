// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pattern search: 64 candidate offsets per step, testing the pattern's first
// two bytes at every offset at once; a step with such a pair is tested again
// on up to four leading bytes at every offset at once, and only the offsets
// that pass are compared in full (so a run of near misses such as
// "$B$B$B..." stays on the wide path). The image is built for general-purpose registers only,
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

#define LOW7_BYTES 0x7F7F7F7F7F7F7F7FULL
#define ONE_BYTES 0x0101010101010101ULL

// 0x80 in each byte of Word that is zero and 0 elsewhere, with no carries
// between bytes (so no false marks next to a zero byte).
static inline UINT64 ZeroBytes(UINT64 Word) { return ~(((Word & LOW7_BYTES) + LOW7_BYTES) | Word | LOW7_BYTES); }

// Bit I set where offset Offset + I starts with the pattern's first Count
// bytes (2 to 4), in 64-bit words on either path: the image's size budget
// leaves no room for a vector copy. Reads up to Offset + 63 + Count - 1.
static UINT64 StepMaskGeneral(const UINT8 *Data, UINTN Offset, const UINT8 *Pattern, UINTN Count) {
  UINT64 Mask = 0;
  for (UINTN J = 0; J < 64; J += 8) {
    UINT64 Hits = ~0ULL;
    for (UINTN K = 0; K < Count; K++) {
      Hits &= ZeroBytes(*(const UNALIGNED_UINT64 *)(Data + Offset + J + K) ^ (ONE_BYTES * Pattern[K]));
    }
    // The marks sit in bit 7 of each byte; gathered into one byte, offset order kept.
    Mask |= (((Hits >> 7) * 0x0102040810204080ULL) >> 56) << J;
  }
  return Mask;
}

// A step tests offsets Offset .. Offset + 63 and reads up to Offset + 66.
// Both skips return the first step at or after Offset with an offset that
// starts with the pattern's first Count bytes, and those offsets in *Mask; or
// the first offset from which no whole step fits below Last.

__attribute__((target("sse2"))) static UINTN SkipStepsVector(const UINT8 *Data, UINTN Offset, UINTN Last,
                                                             const UINT8 *Pattern, UINTN Count, UINT64 *Mask) {
  NoteVectorUnitUse();
  WORDS8 Head = (WORDS8){} + (UINT16)(Pattern[0] | (Pattern[1] << 8));
  for (; Last - Offset >= 64; Offset += 64) {
    const UINT8 *P = Data + Offset;
    SIGNED8 Hits = (*(const WORDS8 *)P == Head) | (*(const WORDS8 *)(P + 1) == Head);
    Hits |= (*(const WORDS8 *)(P + 16) == Head) | (*(const WORDS8 *)(P + 17) == Head);
    Hits |= (*(const WORDS8 *)(P + 32) == Head) | (*(const WORDS8 *)(P + 33) == Head);
    Hits |= (*(const WORDS8 *)(P + 48) == Head) | (*(const WORDS8 *)(P + 49) == Head);
    if (__builtin_ia32_pmovmskb128((SIGNED16)Hits) != 0 &&
        (*Mask = StepMaskGeneral(Data, Offset, Pattern, Count)) != 0) {
      break;
    }
  }
  return Offset;
}

static UINTN SkipStepsGeneral(const UINT8 *Data, UINTN Offset, UINTN Last, const UINT8 *Pattern, UINTN Count,
                              UINT64 *Mask) {
  UINT64 First = ONE_BYTES * Pattern[0];
  UINT64 Second = ONE_BYTES * Pattern[1];
  for (; Last - Offset >= 64; Offset += 64) {
    const UINT8 *P = Data + Offset;
    UINT64 Hits = 0;
    // Byte i of a word marks offset P + j + i: the first byte there and the second byte after it.
    for (UINTN J = 0; J < 64; J += 8) {
      Hits |= ZeroBytes(*(const UNALIGNED_UINT64 *)(P + J) ^ First) &
              ZeroBytes(*(const UNALIGNED_UINT64 *)(P + J + 1) ^ Second);
    }
    if (Hits != 0 && (*Mask = StepMaskGeneral(Data, Offset, Pattern, Count)) != 0) {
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
  // A step's mask reads Count - 1 bytes past its last offset, inside the pattern's room.
  UINTN Count = PatternLength < 4 ? PatternLength : 4;
  BOOLEAN Vector = VectorUnitUsable();
  while (Last - Offset >= 64) {
    UINT64 Mask = 0;
    Offset = Vector ? SkipStepsVector(Data, Offset, Last, Pattern, Count, &Mask)
                    : SkipStepsGeneral(Data, Offset, Last, Pattern, Count, &Mask);
    if (Last - Offset < 64) {
      break;
    }
    for (; Mask != 0; Mask &= Mask - 1) {
      UINTN At = Offset + (UINTN)__builtin_ctzll(Mask);
      if (MatchesAt(Data, Size, At, Pattern, PatternLength)) {
        return At;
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
