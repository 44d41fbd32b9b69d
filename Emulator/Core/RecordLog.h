// SPDX-License-Identifier: BSD-2-Clause-Patent
// What a device model or service recorder logs, bounded: a long life (a fuzz
// run drives millions of inputs through one platform) must not grow memory
// without end. When the log is full its older half is dropped and counted, so
// the newest entries are always there and back() stays the last one. Reads
// as the std::vector its owners have always handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

template <typename T>
class RecordLog {
 public:
  static constexpr size_t kDefaultLimit = 1 << 18;
  explicit RecordLog(size_t Limit = kDefaultLimit) : mLimit(Limit < 2 ? 2 : Limit) {}

  void push_back(T Entry) {
    if (mEntries.size() >= mLimit) {
      size_t Half = mEntries.size() / 2;
      mEntries.erase(mEntries.begin(), mEntries.begin() + Half);
      mDropped += Half;
    }
    mEntries.push_back(std::move(Entry));
  }
  void clear() { mEntries.clear(); }

  operator const std::vector<T> &() const { return mEntries; }
  const std::vector<T> &Entries() const { return mEntries; }
  size_t size() const { return mEntries.size(); }
  bool empty() const { return mEntries.empty(); }
  const T &back() const { return mEntries.back(); }
  T &back() { return mEntries.back(); }
  const T &operator[](size_t Index) const { return mEntries[Index]; }
  typename std::vector<T>::const_iterator begin() const { return mEntries.begin(); }
  typename std::vector<T>::const_iterator end() const { return mEntries.end(); }
  // Entries given up to stay within the limit, over the log's whole life.
  uint64_t Dropped() const { return mDropped; }

 private:
  size_t mLimit;
  std::vector<T> mEntries;
  uint64_t mDropped = 0;
};

}  // namespace emu
