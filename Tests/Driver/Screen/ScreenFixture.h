// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine with the driver loaded and the emulated file-selection provider,
// for driving RunUpdateScreen with scripted keys and looking at the console
// grid, the variables and pool afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Platform.h"
#include "FileSelect/FileSelectProvider.h"
#include "Platforms/DefaultPlatform.h"
#include "Protocol/FlashUpdateScreen.h"

namespace fus::test {

// 100 x 31 and 85 x 20 in the emulated console's mode list.
constexpr UINTN kMode100x31 = 2;
constexpr UINTN kMode85x20 = 3;
constexpr UINT8 kCallerAttribute = 0x0F;  // what the caller had set: white on black

EFI_INPUT_KEY Key(char16_t Char);
EFI_INPUT_KEY ScanKey(UINT16 Scan);
extern const EFI_INPUT_KEY kTab, kEnter, kEsc, kBackspace;

std::vector<uint8_t> ReadSample(const std::string &Name);

struct CallResult {
  EFI_STATUS Status;
  VOID *Image;
  UINTN Size;
  CHAR16 *Option;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Each key may carry a check that runs just before the screen gets the key.
  void Press(EFI_INPUT_KEY Pressed, std::function<void()> Before = {});
  void Press(const std::vector<EFI_INPUT_KEY> &Keys);
  void Type(const std::u16string &Text);
  // A fresh machine within one test.
  void SetUpAgain() {
    TearDown();
    SetUp();
  }

  CallResult Run();

  emu::FileSelectProvider &Provider() { return *mMachine->Find<emu::FileSelectProvider>(); }
  emu::TextConsole &Console() { return mMachine->Console(); }
  emu::Platform &Machine() { return *mMachine; }

  // The grid as the screen left it.
  std::u16string TextAt(UINTN Column, UINTN Row, size_t Length);
  UINT8 AttributeAt(UINTN Column, UINTN Row);
  // Every cell of the run has Attribute.
  bool RunHasAttribute(UINTN Column, UINTN Row, size_t Length, UINT8 Attribute);
  // Pool taken since the screen was called and not given back.
  std::vector<emu::Allocation> PoolLeftByCall();
  std::u16string VariableText(const std::u16string &Name);
  // Gives back what a successful call handed over.
  void FreeHandedOver(const CallResult &Result);

  std::unique_ptr<emu::Platform> mMachine;
  RUN_UPDATE_SCREEN mRunUpdateScreen = nullptr;
  uint64_t mSequenceBeforeCall = 0;

 private:
  struct Step {
    EFI_INPUT_KEY Key;
    std::function<void()> Before;
  };
  bool NextKey(EFI_INPUT_KEY &Out);
  std::deque<Step> mSteps;
};

}  // namespace fus::test
