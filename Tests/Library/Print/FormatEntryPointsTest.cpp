// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fixed-purpose front ends: their width choice and size conversion.
#include <gtest/gtest.h>

#include <string>

#include "Print/Print.h"

namespace {

// Checks the front ends FormatUcs2V and FormatAscii on small stack buffers, looking at the count,
// the text and the elements next to the bound. Ucs2 turns variable arguments into the VA_LIST that
// FormatUcs2V takes and passes the size on in bytes.
UINTN Ucs2(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  VA_LIST Args;
  VA_START(Args, Format);
  UINTN Count = FormatUcs2V(Buffer, BufferSize, Format, Args);
  VA_END(Args);
  return Count;
}

TEST(FormatUcs2V, BufferSizeInBytesIsHalvedRoundingDown) {
  CHAR16 Out[8];
  std::fill(std::begin(Out), std::end(Out), u'#');
  // Nine bytes hold four whole CHAR16, so 12345-xy is cut to 123, the terminator goes into Out[3],
  // and Out[4] keeps its marker.
  EXPECT_EQ(Ucs2(Out, 9, u"%d-%s", 12345, u"xy"), 3u);
  EXPECT_EQ(std::u16string(Out), u"123");
  EXPECT_EQ(Out[4], u'#');
}

TEST(FormatUcs2V, PassesArgumentsOn) {
  CHAR16 Out[64];
  EXPECT_EQ(Ucs2(Out, sizeof(Out), u"[%s] %02d/%02d/%04d %a", u"File", 2, 29, 2016, "ok"), 20u);
  EXPECT_EQ(std::u16string(Out), u"[File] 02/29/2016 ok");
}

TEST(FormatAscii, EightBitInAndOut) {
  CHAR8 Out[32];
  EXPECT_EQ(FormatAscii(Out, sizeof(Out), "%02d:%02d:%02d", 9, 5, 0), 8u);
  EXPECT_EQ(std::string(Out), "09:05:00");
}

TEST(FormatAscii, SizeZeroStoresNothing) {
  CHAR8 Out[2] = {'#', '#'};
  EXPECT_EQ(FormatAscii(Out, 0, "abc"), 0u);
  EXPECT_EQ(Out[0], '#');
  // One byte has room for the terminator alone.
  EXPECT_EQ(FormatAscii(Out, 1, "abc"), 0u);
  EXPECT_EQ(Out[0], 0);
  EXPECT_EQ(Out[1], '#');
}

}  // namespace
