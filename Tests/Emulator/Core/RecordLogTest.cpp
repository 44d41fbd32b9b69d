// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recorders stay bounded over a long life: a full log gives up its older half,
// counts what it gave up, and keeps the newest entry last.
#include <gtest/gtest.h>

#include "Core/RecordLog.h"

namespace emu {
namespace {

TEST(RecordLogTest, FullLogDropsItsOlderHalfAndCountsIt) {
  struct {
    size_t Limit, Added;
    std::vector<int> Kept;
    uint64_t Dropped;
  } const Cases[] = {
      {4, 3, {0, 1, 2}, 0}, {4, 4, {0, 1, 2, 3}, 0}, {4, 5, {2, 3, 4}, 2},
      {4, 9, {6, 7, 8}, 6}, {1, 3, {1, 2}, 1},  // limits below two act as two
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Limit << " " << Case.Added);
    RecordLog<int> Log(Case.Limit);
    for (size_t I = 0; I < Case.Added; I++) {
      Log.push_back((int)I);
    }
    const std::vector<int> &Seen = Log;
    EXPECT_EQ(Seen, Case.Kept);
    EXPECT_EQ(Log.back(), (int)Case.Added - 1);
    EXPECT_EQ(Log.Dropped(), Case.Dropped);
  }
}

}  // namespace
}  // namespace emu
