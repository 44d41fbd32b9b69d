// SPDX-License-Identifier: BSD-2-Clause-Patent
// The screen test machine.
#include "ScreenFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Flash/FlashWindow.h"
#include "Protocol/UpdateFileSelect.h"

namespace fus::test {

// Builds a fresh emulated machine for a test, loads the driver into it and plays scripted keys to
// its update screen. Press and Type only queue steps, so a test queues its keys first and then
// calls Run. While Run is inside the driver, the key source set in SetUp calls NextKey, which
// takes one step from the queue per key. Afterwards the test reads the console grid, the variables
// and the pool of that same machine.
EFI_INPUT_KEY Key(char16_t Char) { return {SCAN_NULL, Char}; }
EFI_INPUT_KEY ScanKey(UINT16 Scan) { return {Scan, CHAR_NULL}; }
// The extern declaration in the header gives these const objects external linkage; without it each
// would be local to this file.
const EFI_INPUT_KEY kTab = {SCAN_NULL, CHAR_TAB};
const EFI_INPUT_KEY kEnter = {SCAN_NULL, CHAR_CARRIAGE_RETURN};
const EFI_INPUT_KEY kEsc = {SCAN_ESC, CHAR_NULL};
const EFI_INPUT_KEY kBackspace = {SCAN_NULL, CHAR_BACKSPACE};

// A file that cannot be opened is reported as a failure and yields an empty vector. ASSERT_TRUE
// cannot be used here because the function returns a value.
std::vector<uint8_t> ReadSample(const std::string &Name) {
  std::ifstream In(std::string(FUS_SAMPLES_DIR) + "/" + Name, std::ios::binary);
  EXPECT_TRUE(In.good()) << Name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void ScreenTest::SetUp() {
  mMachine = std::make_unique<emu::Platform>();
  mMachine->SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
  emu::SetUpDefaultPlatform(*mMachine);
  // The flash window is reached through Get() and not through the new machine, so it has to be
  // reset on its own.
  emu::FlashWindow::Get().Reset();
  ASSERT_NE(mMachine->Find<emu::FileSelectProvider>(), nullptr);
  emu::LoadResult Loaded = mMachine->Images().LoadDriver(FUS_DRIVER_MODULE_PATH);
  ASSERT_EQ(Loaded.Status, EFI_SUCCESS);
  FLASH_UPDATE_SCREEN_PROTOCOL *Screen = nullptr;
  EFI_GUID Guid = gFlashUpdateScreenProtocolGuid;
  ASSERT_EQ(mMachine->BootServices()->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Screen)), EFI_SUCCESS);
  mRunUpdateScreen = Screen->RunUpdateScreen;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = mMachine->SystemTable()->ConOut;
  Out->SetMode(Out, kMode100x31);
  Out->SetAttribute(Out, kCallerAttribute);
  mMachine->Keys().SetKeySource([this](EFI_INPUT_KEY &Out) { return NextKey(Out); });
}

void ScreenTest::TearDown() { mMachine.reset(); }

void ScreenTest::Press(EFI_INPUT_KEY Pressed, std::function<void()> Before) {
  mSteps.push_back({Pressed, std::move(Before)});
}

void ScreenTest::Press(const std::vector<EFI_INPUT_KEY> &Keys) {
  for (const EFI_INPUT_KEY &Pressed : Keys) {
    Press(Pressed);
  }
}

void ScreenTest::Type(const std::u16string &Text) {
  for (char16_t Char : Text) {
    Press(Key(Char));
  }
}

// The step leaves the queue before its check runs, so the check may itself call Press.
bool ScreenTest::NextKey(EFI_INPUT_KEY &Out) {
  if (!mSteps.empty()) {
    Step Next = std::move(mSteps.front());
    mSteps.pop_front();
    if (Next.Before) {
      Next.Before();
    }
    Out = Next.Key;
    return true;
  }
  // A screen that still waits has not ended where the test expected.
  fprintf(stderr, "screen test: the scripted keys ran out while the screen still waits for a key\n%s\n",
          mMachine->Console().Dump().c_str());
  std::abort();
}

CallResult ScreenTest::Run() {
  CallResult Result;
  Result.Image = reinterpret_cast<VOID *>(0x5A5A);
  Result.Size = 0x5A5A;
  Result.Option = reinterpret_cast<CHAR16 *>(0x5A5A);
  // Taken right before the call, so that PoolLeftByCall leaves out what loading the driver
  // allocated.
  mSequenceBeforeCall = mMachine->Memory().LastSequence();
  Result.Status = mRunUpdateScreen(&Result.Image, &Result.Size, &Result.Option);
  return Result;
}

std::u16string ScreenTest::TextAt(UINTN Column, UINTN Row, size_t Length) {
  std::u16string Text;
  for (size_t Index = 0; Index < Length; Index++) {
    Text.push_back(Console().Cell(Column + Index, Row).Char);
  }
  return Text;
}

UINT8 ScreenTest::AttributeAt(UINTN Column, UINTN Row) { return Console().Cell(Column, Row).Attribute; }

bool ScreenTest::RunHasAttribute(UINTN Column, UINTN Row, size_t Length, UINT8 Attribute) {
  for (size_t Index = 0; Index < Length; Index++) {
    if (AttributeAt(Column + Index, Row) != Attribute) {
      return false;
    }
  }
  return true;
}

std::vector<emu::Allocation> ScreenTest::PoolLeftByCall() {
  return mMachine->Memory().Leaks(std::nullopt, emu::AllocationKind::Pool, mSequenceBeforeCall);
}

// Returns "<absent>" for a missing variable, which keeps it apart from one that holds only NULs
// and gives an empty string. Trailing NULs are cut: 42 bytes holding "AB" become 21 units and then
// 2.
std::u16string ScreenTest::VariableText(const std::u16string &Name) {
  auto Value = mMachine->Variables().Find(Name, gBiosUpdateVariableGuid);
  if (!Value) {
    return u"<absent>";
  }
  std::u16string Text(Value->Data.size() / 2, u'\0');
  memcpy(Text.data(), Value->Data.data(), Text.size() * 2);
  while (!Text.empty() && Text.back() == 0) {
    Text.pop_back();
  }
  return Text;
}

void ScreenTest::FreeHandedOver(const CallResult &Result) {
  // After another status the pointers may still be the 0x5A5A markers from Run, which are not
  // pool.
  if (Result.Status == EFI_SUCCESS) {
    EXPECT_EQ(mMachine->BootServices()->FreePool(Result.Image), EFI_SUCCESS);
    EXPECT_EQ(mMachine->BootServices()->FreePool(Result.Option), EFI_SUCCESS);
  }
}

}  // namespace fus::test
