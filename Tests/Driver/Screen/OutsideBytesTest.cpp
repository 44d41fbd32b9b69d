// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bytes from outside the driver on the screen: the update's BVDT texts (too
// long, or running into the image's end) and file variables without a
// terminator or with an odd size. Pool buffers are exactly as large as asked,
// so a read past them is caught under AddressSanitizer.
#include <algorithm>
#include <cstring>

#include "ScreenFixture.h"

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
    Press(kEsc, [&] {
      EXPECT_EQ(TextAt(28, 9, Case.Shown.size() + 3), Case.Shown + u" Q ");
    });
    Press(kEnter);
    EXPECT_EQ(Run().Status, EFI_NOT_FOUND);
    EXPECT_TRUE(PoolLeftByCall().empty());
  }
}

}  // namespace
}  // namespace fus::test
