// Pattern search: 64 candidate offsets per step, testing the pattern's first
// two bytes as one 16-bit word at the even and at the odd offsets with vector
// compares; only a step with such a word is looked at byte by byte.
#include "ByteSearch.h"

#include "BaseMemory/BaseMemory.h"

typedef UINT16 WORDS8 __attribute__((vector_size(16), aligned(1), may_alias));
typedef short SIGNED8 __attribute__((vector_size(16)));
typedef char SIGNED16 __attribute__((vector_size(16)));

static inline WORDS8 Load8Words(const UINT8 *P) { return *(const WORDS8 *)P; }

// One byte-mask instruction; every x86-64 processor has it.
static inline BOOLEAN AnySet(SIGNED8 Mask) { return __builtin_ia32_pmovmskb128((SIGNED16)Mask) != 0; }

// Offset + 1 < Size holds wherever this is asked.
static inline BOOLEAN MatchesAt(const UINT8 *Data, UINTN Size, UINTN Offset, const UINT8 *Pattern,
                                UINTN PatternLength) {
  return Data[Offset] == Pattern[0] && Data[Offset + 1] == Pattern[1] && PatternLength <= Size - Offset &&
         MemCompare(Data + Offset + 2, Pattern + 2, PatternLength - 2) == 0;
}

UINTN FindBytePattern(const UINT8 *Data, UINTN Size, UINTN Start, const UINT8 *Pattern, UINTN PatternLength) {
  if (Data == NULL || PatternLength < 2 || Start >= Size || PatternLength > Size - Start) {
    return BYTE_SEARCH_NOT_FOUND;
  }
  // Every offset whose whole pattern could fit: 0 .. Last.
  UINTN Last = Size - PatternLength;
  UINTN Offset = Start;
  WORDS8 Head = (WORDS8){} + (UINT16)(Pattern[0] | (Pattern[1] << 8));
  // A step tests offsets Offset .. Offset + 63 and reads up to Offset + 64.
  while (Last - Offset >= 64) {
    const UINT8 *P = Data + Offset;
    SIGNED8 Hits = (Load8Words(P) == Head) | (Load8Words(P + 1) == Head);
    Hits |= (Load8Words(P + 16) == Head) | (Load8Words(P + 17) == Head);
    Hits |= (Load8Words(P + 32) == Head) | (Load8Words(P + 33) == Head);
    Hits |= (Load8Words(P + 48) == Head) | (Load8Words(P + 49) == Head);
    if (AnySet(Hits)) {
      for (UINTN Index = 0; Index < 64; Index++) {
        if (MatchesAt(Data, Size, Offset + Index, Pattern, PatternLength)) {
          return Offset + Index;
        }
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
