// SPDX-License-Identifier: BSD-2-Clause-Patent
// ConIn of the emulated platform: a scripted queue of keys. When the script is
// empty ReadKeyStroke answers EFI_NOT_READY a bounded number of times in a
// row and then calls the "exhausted" handler, so that code polling for a key
// that never comes fails loudly instead of spinning. A key source (the main
// job's terminal) can stand in for the script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "Protocol/SimpleTextIn.h"

namespace emu {

class Platform;

class KeyInput {
 public:
  explicit KeyInput(Platform &Owner);
  KeyInput(const KeyInput &) = delete;
  KeyInput &operator=(const KeyInput &) = delete;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Protocol() { return &mInstance.Protocol; }
  // Creates WaitForKey; needs the event services, so runs after construction.
  void CreateWaitEvent();

  void Push(EFI_INPUT_KEY Key) { mKeys.push_back(Key); }
  void PushChar(CHAR16 Char) { mKeys.push_back({SCAN_NULL, Char}); }
  void PushScan(UINT16 Scan) { mKeys.push_back({Scan, CHAR_NULL}); }
  void PushText(const std::u16string &Text);
  size_t Pending() const { return mKeys.size(); }
  uint64_t KeysRead() const { return mRead; }

  // Returns true and fills Key when a key is there; false means "not ready".
  using KeySource = std::function<bool(EFI_INPUT_KEY &Key)>;
  void SetKeySource(KeySource Source) { mSource = std::move(Source); }
  // Called after PollLimit consecutive empty reads; the default prints a message and aborts.
  void SetExhaustedHandler(std::function<void()> Handler) { mExhausted = std::move(Handler); }
  void SetPollLimit(uint64_t Limit) { mPollLimit = Limit; }

  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY *Key);
  bool KeyAvailable() const { return !mKeys.empty(); }

 private:
  // The protocol's members find the input behind This.
  struct Instance {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
    KeyInput *Owner;
  };
  static EFI_STATUS EFIAPI ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  static VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context);

  Platform &mPlatform;
  Instance mInstance;
  std::deque<EFI_INPUT_KEY> mKeys;
  KeySource mSource;
  std::function<void()> mExhausted;
  uint64_t mPollLimit = 10000;
  uint64_t mEmptyReads = 0;
  uint64_t mRead = 0;
};

}  // namespace emu
