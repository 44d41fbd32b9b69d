// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bytes from outside the driver on the screen: the update's BVDT texts (too
// long, or running into the image's end) and file variables without a
// terminator or with an odd size. Pool buffers are exactly as large as asked,
// so a read past them is caught under AddressSanitizer.
#include <algorithm>
#include <cstring>

#include "Bvdt.h"
#include "Flash/FlashWindow.h"
#include "ScreenFixture.h"
#include "UpdateFile/ShownText.h"

namespace fus::test {
namespace {

using emu::FileChoice;

// The sample application with its BVDT texts replaced; with Cut, the image
// ends inside the product name, which then has no terminator.
std::vector<uint8_t> ImageWithTexts(const std::string &Version, const std::string &Product, bool Cut) {
  std::vector<uint8_t> Image = ReadSample("TavroUpdate.efi");
  const char Signature[] = "$BVDT$";
  auto At = std::search(Image.begin(), Image.end(), Signature, Signature + 6);
  EXPECT_NE(At, Image.end());
  size_t Bvdt = At - Image.begin();
  // The texts may run over their fields; the rest of the image does not matter here.
  Image.resize(std::max(Image.size(), Bvdt + 39 + Product.size() + 1));
  memcpy(&Image[Bvdt + 14], Version.c_str(), Version.size() + 1);
  memcpy(&Image[Bvdt + 39], Product.c_str(), Product.size() + 1);
  if (Cut) {
    Image.resize(Bvdt + 39 + Product.size());
  }
  return Image;
}

TEST_F(ScreenTest, UpdateIdentityTextsAreBounded) {
  const std::string Long(40, 'V');
  struct {
    const char *Name;
    std::vector<uint8_t> Image;
    std::u16string Product, Version;
  } const Cases[] = {
      // The version runs on into the product name's field, as the bytes lie.
      {"texts_of_40_show_31", ImageWithTexts(Long, std::string(40, 'P'), false), std::u16string(31, u'P'),
       std::u16string(25, u'V') + std::u16string(6, u'P')},
      {"product_cut_by_the_image_end", ImageWithTexts("12.01", "Tavro Pro", true), u"Tavro Pro", u"12.01"},
      {"product_of_two_cut", ImageWithTexts("12.01", "Ta", true), u"Ta", u"12.01"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SetUpAgain();
    Provider().Always(FileChoice::Data(Case.Image, u"U.efi", u"\\"));
    Press({kEnter, kEsc, kEnter});
    EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
    EXPECT_EQ(TextAt(20, 10, Case.Product.size() + 1), Case.Product + u" ");
    EXPECT_EQ(TextAt(20, 11, Case.Version.size() + 1), Case.Version + u" ");
    EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x17));  // accepted all the same
  }
}

TEST_F(ScreenTest, ImageWithoutBvdtLeavesTheUpdateIdentityBlank) {
  std::vector<uint8_t> Image = ReadSample("TavroUpdate.efi");
  const char Signature[] = "$BVDT$";
  auto At = std::search(Image.begin(), Image.end(), Signature, Signature + 6);
  ASSERT_NE(At, Image.end());
  *At = '#';
  Provider().Always(FileChoice::Data(Image, u"U.efi", u"\\"));
  Press({kEnter, kEsc, kEnter});
  EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
  EXPECT_EQ(TextAt(20, 10, 20), std::u16string(20, u' '));
  EXPECT_EQ(TextAt(20, 11, 20), std::u16string(20, u' '));
  EXPECT_TRUE(RunHasAttribute(14, 21, 21, 0x17));
}

std::vector<uint8_t> Bytes(const std::u16string &Text, size_t ExtraByte) {
  std::vector<uint8_t> Data(Text.size() * 2 + ExtraByte, 0x41);
  memcpy(Data.data(), Text.data(), Text.size() * 2);
  return Data;
}

TEST_F(ScreenTest, VariableTextsWithoutTerminatorStayWithinTheData) {
  struct {
    const char *Name;
    std::vector<uint8_t> FileName, Folder;
    std::u16string Shown;
  } const Cases[] = {
      {"no_terminators", Bytes(u"Up.efi", 0), Bytes(u"\\FW\\", 0), u"\\FW\\Up.efi"},
      {"odd_sizes", Bytes(u"Up.efi", 1), Bytes(u"\\FW\\", 1), u"\\FW\\Up.efi"},
      {"terminator_inside", Bytes(std::u16string(u"Up\0xx", 5), 0), Bytes(u"\\", 0), u"\\Up"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    SetUpAgain();
    Provider().InTurn({FileChoice::Fail(), FileChoice::Data(ReadSample("TavroUpdate.efi"), u"x", u"x")});
    Press({kEnter, kEnter});
    // Replaced behind the provider's back, before the field draws them.
    Press(Key(u'Q'), [this, &Case] {
      Machine().Variables().Put(u"BiosUpdateFileName", gBiosUpdateVariableGuid, 6, Case.FileName);
      Machine().Variables().Put(u"BiosUpdateFilePath", gBiosUpdateVariableGuid, 6, Case.Folder);
    });
    Press({kTab, kTab});  // file field -> Browse -> Start: the field is drawn again
    Press(kEsc, [&] { EXPECT_EQ(TextAt(28, 9, Case.Shown.size() + 3), Case.Shown + u" Q "); });
    Press(kEnter);
    EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
    EXPECT_TRUE(PoolLeftByCall().empty());
  }
}

// Text from outside that the console would act on: every such character
// (controls, DEL, 0xF0/0xF1, which widen to the glyph-width controls) must
// show as one placeholder cell, and nothing else on the screen may differ
// from the same screen drawn with 'x' in their place.
constexpr char16_t kPlaceholder = SHOWN_TEXT_PLACEHOLDER;

bool ConsoleActsOn(char16_t Char) { return Char < 0x20 || Char == 0x7F || Char == 0xFFF0 || Char == 0xFFF1; }

template <typename Text>
Text Plain(Text Hostile) {
  for (auto &Char : Hostile) {
    if (ConsoleActsOn((char16_t)(int16_t)(int8_t)Char) || ConsoleActsOn((char16_t)Char)) {
      Char = 'x';
    }
  }
  return Hostile;
}

struct OutsideTexts {
  std::u16string FileName, Folder;
  std::string Version, Product, FlashProduct;
};

TEST_F(ScreenTest, OutsideTextNeverMovesTheCursorOrLeavesItsField) {
  const std::u16string Spoof = u"\n\n\n\n\n\nSystem:   Spoofed\r";
  struct {
    const char *Name;
    OutsideTexts Texts;
  } const Cases[] = {
      // Six rows down from the file row is the current BIOS's identity.
      {"file_name_paints_over_the_current_bios", {Spoof, u"\\", "12.01", "Tavro Pro", ""}},
      {"folder_backspaces_over_the_label", {u"U.efi", u"\b\b\b\b\b\b\b\bEVIL\\", "12.01", "Tavro Pro", ""}},
      {"escape_sequence_in_the_name", {u"\x1b[2J\x1b[31mU.efi\x7f", u"\\", "12.01", "Tavro Pro", ""}},
      {"update_product_leaves_the_box", {u"U.efi", u"\\", "12.01", "Evil\r\n\n\n\n\nSystem:   Spoofed", ""}},
      {"update_version_with_width_controls", {u"U.efi", u"\\", "\xf1WIDE\xf0\t1", "Tavro Pro", ""}},
      {"flash_product_backspaces", {u"U.efi", u"\\", "12.01", "Tavro Pro", "\b\b\b\b\b\b\b\b\b\bSpoofed\r\n"}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<emu::TextCell> Grids[2];
    for (int Hostile = 1; Hostile >= 0; Hostile--) {
      const OutsideTexts &T = Case.Texts;
      SetUpAgain();
      if (!T.FlashProduct.empty()) {
        std::string Product = Hostile ? T.FlashProduct : Plain(T.FlashProduct);
        memcpy(emu::FlashWindow::Get().Bvdt() + BvdtProductNameOffset, Product.c_str(), Product.size() + 1);
      }
      std::vector<uint8_t> Image = Hostile ? ImageWithTexts(T.Version, T.Product, false)
                                           : ImageWithTexts(Plain(T.Version), Plain(T.Product), false);
      Provider().Always(
          FileChoice::Data(Image, Hostile ? T.FileName : Plain(T.FileName), Hostile ? T.Folder : Plain(T.Folder)));
      Press({kEnter, kEsc, kEnter});
      EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
      if (Hostile && T.FlashProduct.empty()) {
        // The identity the user compares stays the flash's own.
        EXPECT_EQ(Console().RowText(15).find("Spoofed"), std::string::npos);
      }
      for (UINTN Row = 0; Row < 31; Row++) {
        for (UINTN Column = 0; Column < 100; Column++) {
          Grids[Hostile].push_back(Console().Cell(Column, Row));
        }
      }
    }
    size_t Placeholders = 0;
    for (size_t I = 0; I < Grids[0].size(); I++) {
      const emu::TextCell &Shown = Grids[1][I], &Plain = Grids[0][I];
      bool Same = Shown.Char == Plain.Char && Shown.Attribute == Plain.Attribute;
      bool Placeholder = Shown.Char == kPlaceholder && Plain.Char == u'x' && Shown.Attribute == Plain.Attribute;
      EXPECT_TRUE(Same || Placeholder) << "column " << I % 100 << " row " << I / 100;
      Placeholders += Placeholder;
    }
    EXPECT_GT(Placeholders, 0u);
  }
}

}  // namespace
}  // namespace fus::test
