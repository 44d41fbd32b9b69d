// Pattern search: 32 candidate offsets per step, testing the pattern's first
// two bytes with vector compares; only offsets where both match are compared
// in full.
#include "ByteSearch.h"

#include "BaseMemory/BaseMemory.h"

typedef UINT8 BYTES16 __attribute__((vector_size(16), aligned(1), may_alias));
typedef UINT64 QWORDS2 __attribute__((vector_size(16)));

static inline BYTES16 Load16(const UINT8 *P) { return *(const BYTES16 *)P; }

static inline BOOLEAN AnySet(BYTES16 Mask) {
  QWORDS2 Words = (QWORDS2)Mask;
  return (Words[0] | Words[1]) != 0;
}

static inline BOOLEAN MatchesAt(const UINT8 *Data, UINTN Size, UINTN Offset, const UINT8 *Pattern,
                                UINTN PatternLength) {
  return PatternLength <= Size - Offset && MemCompare(Data + Offset, Pattern, PatternLength) == 0;
}

UINTN FindBytePattern(const UINT8 *Data, UINTN Size, UINTN Start, const UINT8 *Pattern, UINTN PatternLength) {
  if (Data == NULL || PatternLength < 2 || Start >= Size || PatternLength > Size - Start) {
    return BYTE_SEARCH_NOT_FOUND;
  }
  // Every offset whose whole pattern could fit: 0 .. Last.
  UINTN Last = Size - PatternLength;
  UINTN Offset = Start;
  BYTES16 First = (BYTES16){} + Pattern[0];
  BYTES16 Second = (BYTES16){} + Pattern[1];
  // A block tests offsets Offset .. Offset + 31 and reads up to Offset + 32.
  while (Last - Offset >= 32 && Size - Offset >= 33) {
    const UINT8 *P = Data + Offset;
    BYTES16 Low = (BYTES16)((Load16(P) == First) & (Load16(P + 1) == Second));
    BYTES16 High = (BYTES16)((Load16(P + 16) == First) & (Load16(P + 17) == Second));
    if (AnySet(Low | High)) {
      for (UINTN Index = 0; Index < 32; Index++) {
        if (MatchesAt(Data, Size, Offset + Index, Pattern, PatternLength)) {
          return Offset + Index;
        }
      }
    }
    Offset += 32;
  }
  for (; Offset <= Last; Offset++) {
    if (Data[Offset] == Pattern[0] && MatchesAt(Data, Size, Offset, Pattern, PatternLength)) {
      return Offset;
    }
  }
  return BYTE_SEARCH_NOT_FOUND;
}
