// SPDX-License-Identifier: BSD-2-Clause-Patent
// Random walks over the whole update screen: random keys and random outcomes
// of every file selection (a valid image, an invalid file, a failing provider,
// a new file while one is loaded), checked against what must hold whatever
// the user does. A failing walk prints its seed; FUS_WALK_SEED=N reruns one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Core/Platform.h"
#include "FileSelect/FileSelectProvider.h"
#include "Platforms/DefaultPlatform.h"
#include "ScreenSession.h"

namespace {

using robustness::kCallerAttribute;
using robustness::RunScreen;
using robustness::SamplePath;

// Runs the update screen many times with keys and file choices drawn from a seeded generator, and
// checks rules that hold for any input. Walk builds a script, installs a random file chooser and
// calls RunScreen, whose hook inspects the console before each key. After the call it checks the
// status, the outputs and the memory left behind, then frees the buffers handed over. One machine
// with one loaded driver serves all walks of the test, and the loop stops after the first walk
// that fails.
constexpr UINT8 kFocused = 0x70;
constexpr UINT8 kDialog = 0x57;

// Picks one cell inside each control, found from the middle of the console, so that its colour
// tells whether the control has the focus. In 100 x 31, Cx is 50, Ry 15 and L 10, which puts
// Browse at (80, 9) and Cancel at (43, 21). In 85 x 20, L is 2 and Browse is at (72, 4). The
// arithmetic is unsigned, so the console needs at least 80 columns and 12 rows.
struct Cells {
  UINTN Cx, Ry, Browse[2], FileField[2], Start[2], Cancel[2];
  explicit Cells(emu::TextConsole &Console) {
    Cx = Console.Columns() / 2;
    Ry = Console.Rows() / 2;
    UINTN L = Cx - 40, FileRow = Ry - 6, ControlRow = Ry + 6;
    Browse[0] = L + 70, Browse[1] = FileRow;
    FileField[0] = L + 18, FileField[1] = FileRow;
    Start[0] = L + 4, Start[1] = ControlRow;
    Cancel[0] = L + 33, Cancel[1] = ControlRow;
  }
};

// An entry that is repeated is drawn more often: TAB comes up 3 times in 22 and ENTER 2 in 22. The
// digit, the dot and the underscore are there because IsOptionCharacter does not accept them.
const EFI_INPUT_KEY kKeys[] = {{0, CHAR_TAB},
                               {0, CHAR_TAB},
                               {0, CHAR_TAB},
                               {SCAN_ESC, 0},
                               {0, CHAR_CARRIAGE_RETURN},
                               {0, CHAR_CARRIAGE_RETURN},
                               {0, CHAR_BACKSPACE},
                               {0, u'A'},
                               {0, u'z'},
                               {0, u'-'},
                               {0, u'/'},
                               {0, u' '},
                               {0, u'7'},
                               {0, u'.'},
                               {0, u'_'},
                               {0, u'y'},
                               {0, u'Y'},
                               {0, u'n'},
                               {0, u'N'},
                               {SCAN_UP, 0},
                               {SCAN_RIGHT, 0},
                               {SCAN_DELETE, 0}};

bool IsOptionCharacter(CHAR16 C) {
  return C == u' ' || C == u'-' || C == u'/' || (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z');
}

class ScreenRandomWalk : public ::testing::Test {
 protected:
  ScreenRandomWalk() {
    // Set before the platform is filled, so that a problem during that step or the driver load is
    // reported too.
    Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << "platform problem: " << Message; });
    emu::SetUpDefaultPlatform(Machine);
    Load = Machine.Images().LoadDriver(FUS_DRIVER_MODULE_PATH);
  }
  // Runs while Machine still exists, since members are destroyed after this body. Without an image
  // handle there is nothing to unload.
  ~ScreenRandomWalk() override {
    if (Load.ImageHandle != nullptr) {
      EXPECT_EQ(Machine.Images().UnloadDriver(Load.ImageHandle), EFI_SUCCESS);
    }
  }

  // One walk; reports the first broken invariant.
  void Walk(uint32_t Seed) {
    std::mt19937 Random(Seed);
    SCOPED_TRACE("walk seed " + std::to_string(Seed));
    Machine.Console().SetMode(Random() % 2 == 0 ? 2 : 3);  // 100 x 31 or 85 x 20
    // Between 0 and 119 keys. With an empty script the screen gets only the way-out keys of
    // RunScreen.
    std::vector<EFI_INPUT_KEY> Script(Random() % 120);
    for (EFI_INPUT_KEY &Key : Script) {
      Key = kKeys[Random() % (sizeof(kKeys) / sizeof(kKeys[0]))];
    }
    // The chooser draws from the same generator as the script, so each file selection moves the
    // sequence on. The seed therefore fixes the keys and the outcomes together, and an added or
    // reordered draw changes what a known seed does.
    Machine.Find<emu::FileSelectProvider>()->SetChooser([&Random]() {
      switch (Random() % 5) {
        case 0:
          return emu::FileChoice::File(SamplePath("TavroUpdate.efi"));
        case 1:
          return emu::FileChoice::File(SamplePath("TavroUpdateAt0x200.bin"));
        case 2:
          return emu::FileChoice::File(SamplePath("NoImage.bin"));
        case 3:
          return emu::FileChoice::File(SamplePath("TavroDriver.efi"));
        default:
          return emu::FileChoice::Fail(Random() % 2 ? EFI_NOT_FOUND : EFI_ABORTED);
      }
    });

    Cells At(Machine.Console());
    uint64_t Before = Machine.Memory().LastSequence();
    int Broken = 0;
    auto Check = [&](bool Holds, const std::string &What) {
      // The counter goes up only on a broken rule, so the first one is reported and later ones,
      // often its consequences, stay silent. The walk itself goes on.
      if (!Holds && Broken++ == 0) {
        ADD_FAILURE() << What;
      }
    };
    robustness::ScreenCall Call = RunScreen(Machine, Script, [&](EFI_INPUT_KEY &Key, bool InScript) {
      emu::TextConsole &Console = Machine.Console();
      if (Console.Cell(At.Cx, At.Ry - 2).Attribute == kDialog) {
        return;  // a dialog reads this key in its own colours
      }
      Check(Console.Mode().Attribute == kCallerAttribute, "the caller's attribute is not in force between drawings");
      bool OnBrowse = Console.Cell(At.Browse[0], At.Browse[1]).Attribute == kFocused;
      bool OnField = Console.Cell(At.FileField[0], At.FileField[1]).Attribute == kFocused;
      bool OnStart = Console.Cell(At.Start[0], At.Start[1]).Attribute == kFocused;
      bool OnCancel = Console.Cell(At.Cancel[0], At.Cancel[1]).Attribute == kFocused;
      // The four bools add up as integers, so both no focus and a double focus fail.
      Check(OnBrowse + OnField + OnStart + OnCancel == 1, "not exactly one control shows the focus");
      Check(Console.Mode().CursorVisible == OnField,
            "the cursor is not visible exactly while the file field has focus");
      // Walk the whole script: ENTER on Cancel would end it early.
      if (InScript && OnCancel && Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
        // Key is a reference to what the screen is about to receive, so this replaces the key
        // itself. Way-out keys are left alone, because ENTER on Cancel is then a wanted end.
        Key = {0, CHAR_TAB};
      }
    });

    ASSERT_TRUE(Call.Located);
    Check(Call.Status == EFI_SUCCESS || Call.Status == EFI_NOT_FOUND, "RunUpdateScreen returned another status");
    // Holds in both directions: success must write the outputs, and any other status must leave
    // all three untouched.
    Check(Call.OutputsWritten == (Call.Status == EFI_SUCCESS), "outputs written on a result other than EFI_SUCCESS");
    Check(Machine.Console().Mode().Attribute == kCallerAttribute, "the caller's attribute is not restored");
    Check(!Machine.Console().Mode().CursorVisible, "the cursor is visible after the call");
    std::vector<emu::Allocation> Left = Machine.Memory().Leaks(std::nullopt, std::nullopt, Before);
    if (Call.Status != EFI_SUCCESS) {
      Check(Left.empty(), "pool left after a cancel");
      return;
    }
    std::optional<emu::Allocation> Option = Machine.Memory().Find(Call.Option);
    std::optional<emu::Allocation> Image = Machine.Memory().Find(Call.Image);
    Check(Left.size() == 2 && Option && Image, "after Y the caller does not own exactly the two buffers");
    if (Option) {
      // 42 bytes are 21 CHAR16 units, room for 20 characters and the terminator.
      Check(Option->Size == 42 && Option->Address == (uint64_t)(uintptr_t)Call.Option,
            "the option buffer is not 42 bytes of its own");
      size_t Length = 0;
      // The bound is tested before the character, so the loop stays inside the 42 bytes. A Length
      // of 21 means that no terminator was found, and the check below fails.
      while (Length < 21 && Call.Option[Length] != 0) {
        Check(IsOptionCharacter(Call.Option[Length]), "the option text holds a character that is not accepted");
        Length++;
      }
      Check(Length <= 20, "the option text is longer than 20 characters or not terminated");
      Machine.BootServices()->FreePool(Call.Option);
    }
    if (Image) {
      const UINT8 *Bytes = static_cast<const UINT8 *>(Call.Image);
      // The size is tested first, so the two bytes are read only if the image has them.
      Check(Call.Size >= 2 && Bytes[0] == 'M' && Bytes[1] == 'Z', "the image does not start with its MZ header");
      Check(Image->Address == (uint64_t)(uintptr_t)Call.Image && Call.Size <= Image->Size,
            "the image is not the start of a pool buffer the caller can give back");
      Machine.BootServices()->FreePool(Call.Image);
    }
  }

  emu::Platform Machine;
  emu::LoadResult Load{};
};

TEST_F(ScreenRandomWalk, InvariantsHoldOnEveryWalk) {
  ASSERT_EQ(Load.Status, EFI_SUCCESS);
  if (const char *Only = std::getenv("FUS_WALK_SEED")) {
    // Text that is not a number gives seed 0, which the loop below does not use.
    Walk((uint32_t)std::strtoul(Only, nullptr, 10));
    return;
  }
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr uint32_t kWalks = 150;  // the sanitizers make every redraw slower
#else
  constexpr uint32_t kWalks = 400;
#endif
#else
  constexpr uint32_t kWalks = 400;
#endif
  for (uint32_t Seed = 1; Seed <= kWalks && !HasFailure(); Seed++) {
    Walk(Seed);
  }
}

}  // namespace
