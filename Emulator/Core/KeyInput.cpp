// SPDX-License-Identifier: BSD-2-Clause-Patent
// The scripted ConIn.
#include "Core/KeyInput.h"

#include <cstdio>
#include <cstdlib>

#include "Core/Platform.h"

namespace emu {

namespace {

// Serves scripted keystrokes through a text input protocol whose static member functions find
// their KeyInput through the structure around the protocol. A read tries the script first, then
// the key source if one is set, and counts as empty only when neither applies. WaitForKey stays
// null until CreateWaitEvent has run.
EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

}  // namespace

EFI_STATUS EFIAPI KeyInput::ReadKeyStrokeThunk(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  // The cast holds only while Protocol is the first member of Instance, so that both share one
  // address.
  return reinterpret_cast<Instance *>(This)->Owner->ReadKeyStroke(Key);
}

// WaitForKey's notify function: signals the event when a key is queued.
VOID EFIAPI KeyInput::WaitForKeyNotify(EFI_EVENT Event, VOID *Context) {
  KeyInput *Self = static_cast<KeyInput *>(Context);
  if (Self->KeyAvailable()) {
    Self->mPlatform.Events().SignalEvent(Event);
  }
}

KeyInput::KeyInput(Platform &Owner) : mPlatform(Owner) {
  mInstance = {{ResetThunk, ReadKeyStrokeThunk, nullptr}, this};
  mExhausted = [this] {
    std::fprintf(stderr,
                 "emulated platform: ConIn has no more scripted keys (%llu keys read, then %llu reads found "
                 "none); the code under test waits for a key that never comes\n",
                 (unsigned long long)mRead, (unsigned long long)mEmptyReads);
    std::abort();
  };
}

void KeyInput::CreateWaitEvent() {
  mPlatform.Events().CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, this, nullptr,
                                 &mInstance.Protocol.WaitForKey);
}

void KeyInput::PushText(const std::u16string &Text) {
  for (CHAR16 C : Text) {
    PushChar(C);
  }
}

EFI_STATUS KeyInput::ReadKeyStroke(EFI_INPUT_KEY *Key) {
  // An injected error counts as an empty read: a caller that retries for ever is still caught.
  EFI_STATUS Fault = mPlatform.Faults().Check("ReadKeyStroke");
  // An injected error takes precedence over the check for a null Key.
  if (Fault == EFI_SUCCESS && Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Fault == EFI_SUCCESS && !mKeys.empty()) {
    *Key = mKeys.front();
    mKeys.pop_front();
    // Only consecutive empty reads count towards the limit, so a scripted key starts the count
    // again.
    mEmptyReads = 0;
    mRead++;
    return EFI_SUCCESS;
  }
  if (Fault == EFI_SUCCESS && mSource) {
    EFI_INPUT_KEY Got;
    if (mSource(Got)) {
      *Key = Got;
      mRead++;
      return EFI_SUCCESS;
    }
    // A source with no key yet is not an empty read, so waiting on it never reaches the limit.
    return EFI_NOT_READY;
  }
  // With the default limit of 10000, that many empty reads in a row pass and the next one calls
  // the handler.
  if (++mEmptyReads > mPollLimit) {
    mEmptyReads = 0;
    mExhausted();
  }
  return Fault != EFI_SUCCESS ? Fault : EFI_NOT_READY;
}

}  // namespace emu
