// SPDX-License-Identifier: BSD-2-Clause-Patent
// Memory, GUID, arithmetic and string routines: overlap, comparison and
// division cases, and the exact write extents of the bounded string copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BaseMemory/BaseMemory.h"

namespace {

// Holds each routine to a reference: MemCopy to the C library's memmove, the others to fixed
// results. Where the extent of a write matters, the buffer is filled first with a marker value, so
// that a byte or character written too far shows up. Many cases sit in small local tables, and
// their failure messages carry the inputs. The tests share no state and can run in any order.
TEST(MemCopy, OverlappingRangesMoveIntact) {
  struct Case {
    size_t From, To, Length;
  };
  // Shifts both ways by 1, 3 and 8 bytes cover overlaps shorter than and equal to a 64-bit word;
  // the last two cases are a copy onto itself and one without overlap.
  for (Case C : {Case{0, 3, 10}, Case{3, 0, 10}, Case{0, 1, 16}, Case{1, 0, 16}, Case{0, 8, 20}, Case{8, 0, 20},
                 Case{2, 2, 5}, Case{0, 20, 9}}) {
    std::vector<UINT8> Buffer(40), Expected(40);
    for (size_t I = 0; I < Buffer.size(); I++) {
      // Values 1 to 40 are all different, so a misplaced byte cannot pass for the right one.
      Buffer[I] = Expected[I] = (UINT8)(I + 1);
    }
    std::memmove(Expected.data() + C.To, Expected.data() + C.From, C.Length);
    EXPECT_EQ(MemCopy(Buffer.data() + C.To, Buffer.data() + C.From, C.Length), Buffer.data() + C.To);
    // Compares the whole buffer, which also catches writes outside the target range.
    EXPECT_EQ(Buffer, Expected) << "from " << C.From << " to " << C.To << " length " << C.Length;
  }
}

TEST(MemZeroAndFill, WriteExactlyLengthBytes) {
  // The lengths lie on and around multiples of 8, where a word-wise loop hands over to its byte
  // tail.
  for (size_t Length : {0, 1, 7, 8, 9, 15, 16, 17}) {
    // One guard byte stands on each side of the range; for length 0 the two are neighbours.
    std::vector<UINT8> Buffer(Length + 2, 0xAA);
    MemZero(Buffer.data() + 1, Length);
    EXPECT_EQ(Buffer.front(), 0xAA);
    EXPECT_EQ(Buffer.back(), 0xAA);
    for (size_t I = 1; I <= Length; I++) EXPECT_EQ(Buffer[I], 0) << Length;
    // The length comes before the value, the reverse of memset.
    MemFill(Buffer.data() + 1, Length, 0x5C);
    for (size_t I = 1; I <= Length; I++) EXPECT_EQ(Buffer[I], 0x5C) << Length;
    EXPECT_EQ(Buffer.back(), 0xAA);
  }
}

TEST(MemCompare, SignOfFirstDifferingUnsignedPair) {
  struct Case {
    const char *A, *B;
    UINTN Length;
    INTN Expected;
  };
  // The result is the difference of the bytes taken as unsigned: 0xFF - 0x01 = 254, where signed
  // bytes would give -2.
  for (Case C : {Case{"abc", "abd", 3, -1}, Case{"abc", "abd", 2, 0}, Case{"abd", "abc", 3, 1},
                 Case{"\xff", "\x01", 1, 254}, Case{"x", "y", 0, 0}}) {
    EXPECT_EQ(MemCompare(C.A, C.B, C.Length), C.Expected) << C.A << " " << C.B << " " << C.Length;
  }
  // The same range compares equal without being read.
  EXPECT_EQ(MemCompare(reinterpret_cast<const VOID *>(0x10), reinterpret_cast<const VOID *>(0x10), 1000), 0);
}

TEST(Guid, EqualAndCopyAtAnyAlignment) {
  // The alignment makes Storage + 3 certain to be misaligned for an EFI_GUID.
  alignas(8) UINT8 Storage[40] = {};
  const EFI_GUID G = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_GUID *Odd = reinterpret_cast<EFI_GUID *>(Storage + 3);
  GuidCopy(Odd, &G);
  EXPECT_EQ(std::memcmp(Storage + 3, &G, 16), 0);
  EXPECT_TRUE(GuidEqual(Odd, &G));
  // Flips the last byte, then restores it before the first is changed, so each comparison sees a
  // single difference at one end.
  Storage[3 + 15] ^= 1;
  EXPECT_FALSE(GuidEqual(Odd, &G));
  Storage[3 + 15] ^= 1;
  Storage[3] ^= 0x80;
  EXPECT_FALSE(GuidEqual(Odd, &G));
}

TEST(UnalignedAccess, LittleEndianAtOddAddresses) {
  // The leading 0xFF would show in the result if a load rounded its address down.
  const UINT8 Bytes[] = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(LoadU16(Bytes + 1), 0x0201);
  EXPECT_EQ(LoadU32(Bytes + 1), 0x04030201u);
  EXPECT_EQ(LoadU64(Bytes + 1), 0x0807060504030201ull);
  UINT8 Out[9] = {};
  EXPECT_EQ(StoreU64(Out + 1, 0x1122334455667788ull), 0x1122334455667788ull);
  EXPECT_EQ(Out[0], 0);
  EXPECT_EQ(Out[1], 0x88);
  EXPECT_EQ(Out[8], 0x11);
}

TEST(Arithmetic, MultiplyAndDivide) {
  struct Case {
    UINT64 Dividend;
    UINT32 Divisor;
    UINT64 Quotient;
    UINT32 Remainder;
  };
  // Covers a remainder at the top of the range, a zero dividend, a dividend below the divisor, and
  // the largest divisor.
  for (Case C : {Case{~0ull, 10, 1844674407370955161ull, 5}, Case{0, 7, 0, 0}, Case{10, 16, 0, 10},
                 Case{0xFFFFFFFFull, 0xFFFFFFFFu, 1, 0}, Case{1ull << 63, 3, 3074457345618258602ull, 2}}) {
    // A stale value proves that a remainder of 0 is really written.
    UINT32 Remainder = 0xDEAD;
    EXPECT_EQ(DivU64ByU32(C.Dividend, C.Divisor, &Remainder), C.Quotient);
    EXPECT_EQ(Remainder, C.Remainder);
    EXPECT_EQ(DivU64ByU32(C.Dividend, C.Divisor, NULL), C.Quotient);
  }
  EXPECT_EQ(MulU64ByU32(2100000, 1000), 2100000000ull);
  EXPECT_EQ(MulU64ByU32(1ull << 40, 1u << 30), 0ull);  // low 64 bits of 2^70
  // Both halves of the first factor contribute: 2^63 from the high one and 2^31 from the low one.
  EXPECT_EQ(MulU64ByU32(0x100000001ull, 0x80000000u), 0x8000000080000000ull);
  EXPECT_EQ(MulU64ByU32(0xFFFFFFFFFFFFFFFFull, 2), 0xFFFFFFFFFFFFFFFEull);
}

TEST(AsciiString, SizeCompareAndWiden) {
  EXPECT_EQ(AsciiSize(""), 1u);
  EXPECT_EQ(AsciiSize("$BVDT$"), 7u);
  struct Case {
    const char *A, *B;
    UINTN N;
    INTN Sign;  // -1, 0 or 1
  };
  // A shared terminator ends the comparison before N, and a shorter string sorts first because its
  // terminator is below 'c'.
  for (Case C : {Case{"$BVDT$more", "$BVDT$", 6, 0}, Case{"abc", "xyz", 0, 0}, Case{"abc", "abd", 3, -1},
                 Case{"abc", "abd", 2, 0}, Case{"ab", "ab", 10, 0}, Case{"ab", "abc", 10, -1},
                 Case{"\xe9", "a", 1, -1} /* bytes compare as signed */}) {
    INTN R = AsciiCompareN(C.A, C.B, C.N);
    // Reduces the result to its sign, the only part these cases fix.
    EXPECT_EQ((R > 0) - (R < 0), C.Sign) << C.A << " vs " << C.B << " N=" << C.N;
  }
  CHAR16 Wide[4];
  AsciiToUcs2("A\xe9z", Wide);
  EXPECT_EQ(Wide[0], u'A');
  // The byte is sign-extended, so 0xE9 becomes 0xFFE9 and not 0x00E9.
  EXPECT_EQ(Wide[1], 0xFFE9);
  EXPECT_EQ(Wide[2], u'z');
  EXPECT_EQ(Wide[3], 0);
}

TEST(Ucs2String, BoundedCopiesWriteExactExtents) {
  CHAR16 Buffer[12];
  auto Reset = [&] {
    for (CHAR16 &C : Buffer) C = u'#';
  };
  Reset();
  // A short source is padded with zeros up to exactly N, leaving the sixth character alone.
  Ucs2CopyN(Buffer, u"ab", 5);
  // The explicit length is needed because the expected text contains zeros.
  EXPECT_EQ(std::u16string(Buffer, 6), std::u16string(u"ab\0\0\0#", 6));
  Reset();
  Ucs2CopyN(Buffer, u"abcdefg", 5);
  EXPECT_EQ(std::u16string(Buffer, 6), u"abcde#");  // no terminator
  Reset();
  Ucs2CopyN(Buffer, u"abc", 0);
  EXPECT_EQ(Buffer[0], u'#');

  Reset();
  Ucs2Copy(Buffer, u"ab");
  // Takes two characters and puts the terminator at index 4; index 5 keeps its marker.
  Ucs2AppendN(Buffer, u"cdef", 2);
  EXPECT_EQ(std::u16string(Buffer, 6), std::u16string(u"abcd\0#", 6));
  Reset();
  Ucs2Copy(Buffer, u"ab");
  // From index 2 this writes 'c' and three zeros, so index 6 is the first one untouched.
  Ucs2AppendN(Buffer, u"c", 3);  // N + 1 characters always written
  EXPECT_EQ(std::u16string(Buffer, 7), std::u16string(u"abc\0\0\0#", 7));

  Ucs2Copy(Buffer, u"fold/");
  Ucs2Append(Buffer, u"x.bin");
  EXPECT_EQ(std::u16string(Buffer), u"fold/x.bin");
  EXPECT_EQ(Ucs2Length(Buffer), 10u);
  EXPECT_EQ(Ucs2Length(u""), 0u);
}

}  // namespace
