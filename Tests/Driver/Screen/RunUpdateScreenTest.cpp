// SPDX-License-Identifier: BSD-2-Clause-Patent
// RunUpdateScreen end to end: scripted keys in, the console grid, the
// outputs, the variables and pool out.
#include <cstring>

#include "Platforms/PlatformPeers.h"
#include "ScreenFixture.h"

namespace fus::test {
namespace {

using emu::FileChoice;

// The sample application behind 0x200 bytes of other data, under a short
// name and folder so the file text is predictable.
FileChoice SampleBehindData() {
  return FileChoice::Data(ReadSample("TavroUpdateAt0x200.bin"), u"TavroUpdate.efi", u"\\EFI\\Tavro\\");
}

const std::u16string kFileText = u"\\EFI\\Tavro\\TavroUpdate.efi";  // 26 characters

// Box-drawing characters.
constexpr char16_t H = 0x2500, V = 0x2502, TL = 0x250C, TR = 0x2510, BL = 0x2514, BR = 0x2518;

TEST_F(ScreenTest, NoFileSelectProtocolReturnsAtOnceAndTouchesNothing) {
  ASSERT_EQ(Provider().Uninstall(), EFI_SUCCESS);
  Console().ResetCounts();
  CallResult Result = Run();
  EXPECT_EQ(Result.Status, EFI_NOT_FOUND);
  EXPECT_EQ(Result.Image, reinterpret_cast<VOID *>(0x5A5A));
  EXPECT_EQ(Result.Size, 0x5A5Au);
  EXPECT_EQ(Result.Option, reinterpret_cast<CHAR16 *>(0x5A5A));
  EXPECT_EQ(Console().Calls("OutputString") + Console().Calls("ClearScreen") + Console().Calls("EnableCursor"), 0u);
  EXPECT_TRUE(PoolLeftByCall().empty());
}

TEST_F(ScreenTest, LayoutAt100x31AndCancel) {
  Press({kEsc, kEnter});  // ESC goes to Cancel without using up the selection
  CallResult Result = Run();
  EXPECT_EQ(Result.Status, EFI_NOT_FOUND);
  EXPECT_EQ(Result.Image, reinterpret_cast<VOID *>(0x5A5A));
  EXPECT_EQ(Result.Size, 0x5A5Au);
  EXPECT_EQ(Result.Option, reinterpret_cast<CHAR16 *>(0x5A5A));
  EXPECT_TRUE(Provider().Selections().empty());

  // Frame: columns 8 to 92, rows 5 to 23, separator on row 7.
  EXPECT_EQ(TextAt(8, 5, 3), (std::u16string{TL, H, H}));
  EXPECT_EQ(TextAt(91, 5, 2), (std::u16string{H, TR}));
  EXPECT_EQ(TextAt(8, 23, 2), (std::u16string{BL, H}));
  EXPECT_EQ(TextAt(92, 23, 1), (std::u16string{BR}));
  EXPECT_EQ(TextAt(8, 7, 3), (std::u16string{V, H, H}));
  EXPECT_EQ(TextAt(92, 7, 1), (std::u16string{V}));
  EXPECT_EQ(TextAt(8, 14, 1), (std::u16string{V}));
  EXPECT_EQ(TextAt(7, 14, 1), u" ");
  EXPECT_EQ(AttributeAt(7, 14), kCallerAttribute);  // outside: cleared in the caller's attribute
  EXPECT_TRUE(RunHasAttribute(8, 5, 85, 0x17));
  EXPECT_TRUE(RunHasAttribute(8, 23, 85, 0x17));

  struct Expected {
    UINTN Column, Row;
    std::u16string Text;
  } const Texts[] = {
      {42, 6, u"BIOS Flash Update"},
      {10, 8, u"BIOS Upgrade Information"},
      {10, 9, u"BIOS Update File:"},
      {80, 9, u"[...]"},
      {10, 10, u"System:   "},
      {10, 11, u"Revision: "},
      {10, 12, u"Vendor:   "},
      {10, 14, u"System BIOS Information"},
      {10, 15, u"System:   Tavro "},
      {10, 16, u"Revision: 11.16 "},
      {10, 17, u"Vendor:    "},
      {10, 19, u"Power Status: "},
      {14, 21, u"[Start Flash Upgrade]"},
      {43, 21, u"[Cancel]"},
  };
  for (const Expected &Text : Texts) {
    EXPECT_EQ(TextAt(Text.Column, Text.Row, Text.Text.size()), Text.Text) << Text.Column << "," << Text.Row;
  }
  EXPECT_TRUE(RunHasAttribute(10, 9, 17, 0x17));
  EXPECT_TRUE(RunHasAttribute(80, 9, 5, 0x17));
  EXPECT_TRUE(RunHasAttribute(20, 15, 5, 0x17));
  EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x18));           // no image: dark grey on blue
  EXPECT_TRUE(RunHasAttribute(43, 21, 8, 0x70));            // focused
  EXPECT_EQ(TextAt(20, 10, 20), std::u16string(20, u' '));  // no update identity
  EXPECT_EQ(Console().Mode().Attribute, kCallerAttribute);
  EXPECT_FALSE(Console().Mode().CursorVisible);
  EXPECT_TRUE(PoolLeftByCall().empty());
}

TEST_F(ScreenTest, LayoutAt85x20FillsTheConsole) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Machine().SystemTable()->ConOut;
  Out->SetMode(Out, kMode85x20);
  Press({kEsc, kEnter});
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  EXPECT_EQ(TextAt(0, 0, 1), (std::u16string{TL}));
  EXPECT_EQ(TextAt(84, 0, 1), (std::u16string{TR}));
  EXPECT_EQ(TextAt(0, 18, 1), (std::u16string{BL}));
  EXPECT_EQ(TextAt(84, 18, 1), (std::u16string{BR}));
  EXPECT_EQ(TextAt(34, 1, 17), u"BIOS Flash Update");
  EXPECT_EQ(TextAt(2, 4, 17), u"BIOS Update File:");
  EXPECT_EQ(TextAt(72, 4, 5), u"[...]");
  EXPECT_EQ(TextAt(6, 16, 21), u"[Start Flash Upgrade]");
  EXPECT_EQ(TextAt(35, 16, 8), u"[Cancel]");
  EXPECT_EQ(TextAt(0, 19, 85), std::u16string(85, u' '));  // the last row stays clear: nothing scrolled
}

TEST_F(ScreenTest, SelectionShowsTheFileAndUpdateIdentityAndCancelGivesEverythingBack) {
  Provider().Always(SampleBehindData());
  Press({kEnter, kEsc, kEnter});
  CallResult Result = Run();
  EXPECT_EQ(Result.Status, EFI_NOT_FOUND);
  ASSERT_EQ(Provider().Selections().size(), 1u);
  EXPECT_EQ(Provider().Selections()[0].BufferIn, nullptr);
  EXPECT_EQ(TextAt(28, 9, kFileText.size()), kFileText);
  EXPECT_EQ(TextAt(20, 10, 6), u"Tavro ");
  EXPECT_EQ(TextAt(20, 11, 6), u"11.17 ");
  EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x17));  // an image is loaded: Start enabled
  EXPECT_TRUE(PoolLeftByCall().empty());
  EXPECT_EQ(VariableText(u"BiosUpdateFileName"), u"TavroUpdate.efi");  // left in place
  EXPECT_EQ(VariableText(u"BiosUpdateFilePath"), u"\\EFI\\Tavro\\");
}

TEST_F(ScreenTest, ConfirmedUpdateHandsOverImageAndOptions) {
  // A first selection that fails uses up the automatic one, so the accepted
  // file puts the focus on the file field.
  Provider().InTurn({FileChoice::Fail(), SampleBehindData()});
  std::vector<uint8_t> File = ReadSample("TavroUpdateAt0x200.bin");
  Press({kEnter, kEnter});
  Type(u"-ALL /X");
  Press(kEnter, [this] {
    // Typed one blank after the file text, in the focused attribute, cursor after it.
    EXPECT_EQ(TextAt(55, 9, 8), u"-ALL /X ");
    EXPECT_TRUE(RunHasAttribute(28, 9, 51, 0x70));
    EXPECT_TRUE(Console().Mode().CursorVisible);
    EXPECT_EQ(Console().Mode().CursorColumn, 62);
    EXPECT_EQ(Console().Mode().CursorRow, 9);
  });
  Press(kEnter);  // Start
  Press(Key(u'Y'), [this] {
    EXPECT_EQ(TextAt(20, 7, 1), (std::u16string{TL}));
    EXPECT_EQ(TextAt(80, 19, 1), (std::u16string{BR}));
    EXPECT_EQ(TextAt(46, 9, 8), u"Warning!");
    EXPECT_EQ(TextAt(22, 11, 54), u"During the update procedure, your system will restart.");
    EXPECT_EQ(TextAt(22, 17, 34), u"Do you want do proceed? (Y)es/(N)o");
    EXPECT_TRUE(RunHasAttribute(20, 7, 61, 0x57));
    EXPECT_TRUE(RunHasAttribute(20, 19, 61, 0x57));
  });
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Size, File.size() - 0x200);
  ASSERT_GE(File.size(), 0x200u + Result.Size);
  EXPECT_EQ(memcmp(Result.Image, File.data() + 0x200, Result.Size), 0);
  EXPECT_EQ(std::u16string(Result.Option), u"-ALL /X");

  // Exactly the two buffers that are the caller's now; the image buffer is
  // the delivered pool buffer, so FreePool on it gives the whole file back.
  std::vector<emu::Allocation> Left = PoolLeftByCall();
  ASSERT_EQ(Left.size(), 2u);
  auto Image = Machine().Memory().Find(Result.Image);
  auto Option = Machine().Memory().Find(Result.Option);
  ASSERT_TRUE(Image && Option);
  EXPECT_EQ(Image->Address, reinterpret_cast<uint64_t>(Result.Image));
  EXPECT_EQ(Image->Address, reinterpret_cast<uint64_t>(Provider().Selections()[1].Delivered));
  EXPECT_EQ(Option->Address, reinterpret_cast<uint64_t>(Result.Option));
  EXPECT_EQ(Option->Size, 42u);
  EXPECT_EQ(Option->Type, EfiBootServicesData);
  EXPECT_EQ(Console().Mode().Attribute, kCallerAttribute);
  EXPECT_FALSE(Console().Mode().CursorVisible);
  EXPECT_EQ(TextAt(46, 9, 8), u"Warning!");  // the box stays up for the caller
  FreeHandedOver(Result);
}

TEST_F(ScreenTest, ImageAtTheStartIsHandedOverUnchanged) {
  std::vector<uint8_t> File = ReadSample("TavroUpdate.efi");
  Provider().Always(FileChoice::Data(File, u"TavroUpdate.efi", u"\\"));
  Press({Key(u'x'), kEnter, Key(u'y')});  // any first key opens the selection; the focus lands on Start
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Image, Provider().Selections()[0].Delivered);
  EXPECT_EQ(Result.Size, File.size());
  EXPECT_EQ(std::u16string(Result.Option), u"");
  FreeHandedOver(Result);
}

// Firmware that leaves the vector unit off (U-Boot's control registers): the
// driver still finds the image behind other data and the update's identity,
// and never goes to the vector unit, which it uses where the unit is on.
TEST_F(ScreenTest, VectorUnitOnOrOffFindsTheImageBehindOtherData) {
  for (bool VectorUnit : {false, true}) {
    SCOPED_TRACE(VectorUnit ? "vector unit on" : "vector unit off");
    SetUpAgain();
    if (!VectorUnit) {
      Machine().Bus().SetControlRegisters(0x80000011, 0x20);
    }
    std::vector<uint8_t> File = ReadSample("TavroUpdateAt0x200.bin");
    Provider().Always(FileChoice::Data(File, u"TavroUpdate.efi", u"\\EFI\\Tavro\\"));
    Press(kEnter);                                                       // Browse: the selection
    Press(kEnter, [this] { EXPECT_EQ(TextAt(20, 11, 6), u"11.17 "); });  // Start, with the update's identity shown
    Press(Key(u'y'));
    CallResult Result = Run();
    ASSERT_EQ(Result.Status, EFI_SUCCESS);
    EXPECT_EQ(Result.Size, File.size() - 0x200);
    EXPECT_EQ(memcmp(Result.Image, File.data() + 0x200, Result.Size), 0);
    FreeHandedOver(Result);
    EXPECT_EQ(emu::PlatformPeers::Of(Machine())->Cpu.VectorUses() != 0, VectorUnit);
  }
}

TEST_F(ScreenTest, InvalidFileShowsTheBoxDeletesTheVariablesAndKeepsBrowseFocused) {
  Provider().Always(FileChoice::Data(ReadSample("TavroDriver.efi"), u"TavroDriver.efi", u"\\EFI\\"));
  Press(kEnter);
  Press(Key(u' '), [this] {
    EXPECT_EQ(TextAt(35, 11, 1), (std::u16string{TL}));
    EXPECT_EQ(TextAt(65, 16, 1), (std::u16string{BR}));
    EXPECT_EQ(TextAt(44, 13, 13), u"Invalid File!");
    EXPECT_TRUE(RunHasAttribute(35, 11, 31, 0x57));
    EXPECT_TRUE(RunHasAttribute(35, 16, 31, 0x57));
  });
  Press(Key(u'a'), [this] {
    // Redrawn: no box, no file name, Browse focused, Start disabled.
    EXPECT_EQ(TextAt(44, 13, 13), std::u16string(13, u' '));
    EXPECT_EQ(TextAt(28, 9, 30), std::u16string(30, u' '));
    EXPECT_TRUE(RunHasAttribute(80, 9, 5, 0x70));
    EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x18));
  });
  Press({kEsc, kEnter});  // 'a' did nothing: the automatic selection is used up
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  EXPECT_EQ(Provider().Selections().size(), 1u);
  EXPECT_EQ(VariableText(u"BiosUpdateFileName"), u"<absent>");
  EXPECT_EQ(VariableText(u"BiosUpdateFilePath"), u"<absent>");
  size_t Deletions = 0;
  for (const emu::SetVariableCall &Call : Machine().Variables().SetCalls()) {
    if (Call.Data.empty()) {
      EXPECT_EQ(Call.Attributes, 6u);
      Deletions++;
    }
  }
  EXPECT_EQ(Deletions, 2u);
  EXPECT_TRUE(PoolLeftByCall().empty());
}

TEST_F(ScreenTest, DeclinedConfirmationRedrawsWithStartFocusedAndKeepsOptions) {
  Provider().InTurn({FileChoice::Fail(), SampleBehindData()});
  Press({kEnter, kEnter, Key(u'A'), Key(u'b'), kEnter, kEnter, kEsc, kEnter, Key(u' ')});
  Press(Key(u'n'));
  Press(kTab, [this] {
    EXPECT_EQ(TextAt(22, 17, 34), std::u16string(34, u' '));  // box gone
    EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x70));
    EXPECT_EQ(TextAt(55, 9, 3), u"Ab ");
    EXPECT_EQ(TextAt(20, 10, 5), u"Tavro");
  });
  Press(kEnter);  // TAB went to Cancel
  CallResult Result = Run();
  EXPECT_EQ(Result.Status, EFI_NOT_FOUND);
  EXPECT_TRUE(PoolLeftByCall().empty());
}

// The screen leans on nothing that OVMF's and U-Boot's consoles do apart
// from each other (BS in the first column, LF, C0 and glyph-width controls,
// hiding the cursor): every cell and the cursor are the same on each, before
// every key of a run with a failed selection, options edited, a declined
// confirmation and Cancel, whose file name holds such characters.
TEST_F(ScreenTest, EveryFirmwaresConsoleShowsTheSameScreen) {
  const std::pair<const char *, emu::ConsoleAnswers> Consoles[] = {
      {"default", {}}, {"ovmf", emu::ConsoleAnswers::Ovmf()}, {"uboot", emu::ConsoleAnswers::UBoot()}};
  const std::vector<EFI_INPUT_KEY> Keys = {kEnter, kEnter, Key(u'A'), Key(u'b'), Key(u'c'), kBackspace, kEnter,
                                           kEnter, kEsc,   kEnter,    Key(u' '), Key(u'n'), kTab,       kEnter};
  std::vector<std::string> Expected;
  for (const auto &[Name, Answers] : Consoles) {
    SCOPED_TRACE(Name);
    SetUpAgain();
    Console().SetAnswers(Answers);
    std::vector<std::string> Seen;
    auto Picture = [this, &Seen] {
      Seen.push_back(Console().Dump() + std::to_string(Console().Mode().CursorColumn) + "," +
                     std::to_string(Console().Mode().CursorRow));
    };
    // A file name with characters the consoles act on apart.
    Provider().InTurn({FileChoice::Fail(), FileChoice::Data(ReadSample("TavroUpdateAt0x200.bin"),
                                                            u"Ta\tv\uFFF1ro\x1b.efi", u"\\EFI\\Tavro\\")});
    for (const EFI_INPUT_KEY &K : Keys) {
      Press(K, Picture);
    }
    EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
    Picture();
    if (Expected.empty()) {
      Expected = Seen;
    } else {
      EXPECT_EQ(Seen, Expected);
    }
  }
}

TEST_F(ScreenTest, OptionEntryEdgeCases) {
  Provider().InTurn({FileChoice::Fail(), SampleBehindData()});
  Press({kEnter, kEnter});
  Type(u"09._");                    // not accepted
  Type(u"ABCDEFGHIJKLMNOPQRSTUV");  // 22 letters: the last two are dropped
  Press(kBackspace, [this] { EXPECT_EQ(TextAt(55, 9, 21), u"ABCDEFGHIJKLMNOPQRST "); });
  Press(kEnter, [this] {
    EXPECT_EQ(TextAt(55, 9, 21), u"ABCDEFGHIJKLMNOPQRS  ");
    EXPECT_EQ(Console().Mode().CursorColumn, 55 + 19);  // on the blanked cell
  });
  Press({kEnter, Key(u'Y')});
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Result.Option), u"ABCDEFGHIJKLMNOPQRS");
  FreeHandedOver(Result);
}

TEST_F(ScreenTest, TypingWithoutImageChangesNothing) {
  Provider().Always(FileChoice::Fail());
  // TAB twice keeps the automatic selection; Cancel -> TAB -> file field.
  Press({kTab, kTab});
  Type(u"abc");
  Press(kBackspace);
  Press(kEnter, [this] {
    EXPECT_EQ(TextAt(29, 9, 4), u"    ");
    EXPECT_EQ(Console().Mode().CursorColumn, 29);  // one past the blank after the (empty) file text
    EXPECT_TRUE(Console().Mode().CursorVisible);
  });
  // ENTER without image: file field -> Browse; then a letter opens the
  // still pending selection, which fails; ESC, ENTER cancel.
  Press({Key(u'q'), kEsc, kEnter});
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  EXPECT_EQ(Provider().Selections().size(), 1u);
  EXPECT_FALSE(Console().Mode().CursorVisible);
}

TEST_F(ScreenTest, NewSelectionGivesTheOldBufferBackAndClearsOptions) {
  Provider().InTurn({FileChoice::Fail(), SampleBehindData(), SampleBehindData()});
  Press({kEnter, kEnter});
  Type(u"AB");
  Press({kTab, kEnter});                                           // file field -> Browse, select again
  Press(kEnter, [this] { EXPECT_EQ(TextAt(55, 9, 3), u"   "); });  // options emptied; ENTER -> Start
  Press({kEnter, Key(u'y')});
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  ASSERT_EQ(Provider().Selections().size(), 3u);
  // The provider saw the image it had delivered before.
  EXPECT_NE(Provider().Selections()[2].BufferIn, nullptr);
  EXPECT_EQ(PoolLeftByCall().size(), 2u);  // the first delivery was given back
  EXPECT_EQ(Result.Image, Provider().Selections()[2].Delivered);
  EXPECT_EQ(std::u16string(Result.Option), u"");
  FreeHandedOver(Result);
}

TEST_F(ScreenTest, FailedSelectionKeepsImageAndOptions) {
  Provider().InTurn({FileChoice::Fail(), SampleBehindData(), FileChoice::Fail()});
  Press({kEnter, kEnter});
  Type(u"Q");
  Press({kTab, kEnter});                                        // select again: fails
  Press(kTab, [this] { EXPECT_EQ(TextAt(55, 9, 2), u"Q "); });  // Browse -> Start (image still loaded)
  Press({kEsc, kTab, kTab, kEnter});  // Cancel -> file field -> Browse ... ENTER selects (fails)
  Press({kEsc, kEnter});
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  EXPECT_TRUE(PoolLeftByCall().empty());
}

TEST_F(ScreenTest, ProviderScribblingOnAFailedSelectionChangesNothing) {
  FileChoice Careless = FileChoice::Fail(EFI_DEVICE_ERROR);
  Careless.ScribblesOnFailure = true;
  Provider().InTurn({SampleBehindData(), Careless});
  Press({kEnter, kEsc, kTab, kTab, kEnter});  // select (focus Start), Cancel, file field, Browse, select: fails
  Press(kTab, [this] { EXPECT_EQ(TextAt(20, 10, 6), u"Tavro "); });  // Browse -> Start: the image is still loaded
  Press({kEnter, Key(u'y')});
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Image, Provider().Selections()[0].Delivered);
  EXPECT_EQ(Result.Size, Provider().Selections()[0].Size - 0x200);
  FreeHandedOver(Result);
}

TEST_F(ScreenTest, LongNameAndAbsentFolderPlaceTheOptionText) {
  struct {
    std::u16string Name;
    std::optional<std::u16string> Folder;
    UINTN OptionColumn;
  } const Cases[] = {
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", u"\\EFI\\", 10 + 49},
      {u"Short.efi", std::nullopt, 10 + 19},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name.begin(), Case.Name.end()));
    SetUpAgain();
    Provider().InTurn({FileChoice::Fail(), FileChoice::Data(ReadSample("TavroUpdate.efi"), Case.Name, Case.Folder)});
    Press({kEnter, kEnter, Key(u'Z')});
    Press(kEsc, [&] {
      EXPECT_EQ(TextAt(Case.OptionColumn - 1, 9, 2), u" Z");
      EXPECT_EQ(TextAt(28, 9, Case.OptionColumn - 29),
                Case.Folder ? Case.Name.substr(0, 30) : std::u16string(Case.OptionColumn - 29, u' '));
    });
    Press(kEnter);
    EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  }
}

TEST_F(ScreenTest, MovingTheFocusRedrawsOnlyTheTwoControls) {
  std::vector<emu::TextCell> Before;
  auto Grid = [this] {
    std::vector<emu::TextCell> Cells;
    for (UINTN Row = 0; Row < Console().Rows(); Row++) {
      for (UINTN Column = 0; Column < Console().Columns(); Column++) {
        Cells.push_back(Console().Cell(Column, Row));
      }
    }
    return Cells;
  };
  Press(kEsc, [&] { Before = Grid(); });  // Browse -> Cancel
  Press(kEnter, [&] {
    std::vector<emu::TextCell> After = Grid();
    ASSERT_EQ(After.size(), Before.size());
    for (size_t Index = 0; Index < After.size(); Index++) {
      UINTN Column = Index % 100, Row = Index / 100;
      bool Browse = Row == 9 && Column >= 80 && Column < 85;
      bool Cancel = Row == 21 && Column >= 43 && Column < 51;
      bool Same = After[Index].Char == Before[Index].Char && After[Index].Attribute == Before[Index].Attribute;
      EXPECT_TRUE(Same || Browse || Cancel) << Column << "," << Row;
      if (Browse || Cancel) {
        EXPECT_EQ(After[Index].Char, Before[Index].Char);
        EXPECT_EQ(After[Index].Attribute, Browse ? 0x17 : 0x70);
        EXPECT_EQ(Before[Index].Attribute, Browse ? 0x70 : 0x17);
      }
    }
  });
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
}

// Below 85 x 20 the window keeps its 85 x 20 geometry from the top left and
// every element that would not fit wholly on the console is left out: nothing
// wraps, nothing scrolls, and the screen works as usual.
TEST_F(ScreenTest, SmallerConsoleLeavesOutWhatDoesNotFit) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = Machine().SystemTable()->ConOut;
  Out->SetMode(Out, 0);  // 80 x 25: Cx = 42 (as for 85 columns), Ry = 12
  Provider().Always(SampleBehindData());
  Press(kEnter);
  Press(kEnter, [this] {
    EXPECT_EQ(TextAt(0, 2, 2), (std::u16string{TL, H}));
    EXPECT_EQ(TextAt(79, 2, 1), (std::u16string{H}));  // the line is cut at the console's edge
    EXPECT_EQ(TextAt(0, 2 + 18, 1), (std::u16string{BL}));
    EXPECT_EQ(TextAt(34, 3, 17), u"BIOS Flash Update");
    EXPECT_EQ(TextAt(2, 6, 17), u"BIOS Update File:");
    EXPECT_EQ(TextAt(72, 6, 5), u"[...]");
    EXPECT_EQ(TextAt(12, 7, 5), u"Tavro");
    EXPECT_EQ(TextAt(35, 18, 8), u"[Cancel]");
    EXPECT_EQ(TextAt(0, 0, 80), std::u16string(80, u' '));   // nothing scrolled up
    EXPECT_EQ(TextAt(0, 24, 80), std::u16string(80, u' '));  // nothing wrapped down
  });
  Press(Key(u'y'));
  CallResult Result = Run();
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(TextAt(38, 6, 8), u"Warning!");
  EXPECT_EQ(Console().Mode().Attribute, kCallerAttribute);
  FreeHandedOver(Result);
}

}  // namespace
}  // namespace fus::test
