// SPDX-License-Identifier: BSD-2-Clause-Patent
// The file text of the file field: at most 30 characters from the name and
// folder variables, built from texts that need not be terminated.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FileField.h"

namespace {

struct FileTextCase {
  const char *Name;
  std::optional<std::u16string> File;
  // Absent and empty differ: a short name without a folder shows nothing, while with an empty
  // folder it shows alone.
  std::optional<std::u16string> Folder;
  std::u16string Shown;
};

const FileTextCase kCases[] = {
    {"no_name", std::nullopt, u"\\EFI\\", u""},
    {"name_of_40_shows_first_30", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", u"\\EFI\\",
     u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
    {"name_of_30_without_folder", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", std::nullopt, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
    {"short_name_without_folder", u"Update.efi", std::nullopt, u""},
    {"folder_5_name_8", u"Bios.efi", u"\\FW1\\", u"\\FW1\\Bios.efi"},
    {"exactly_30_together", u"0123456789", u"\\abcdefghijklmnopqr\\", u"\\abcdefghijklmnopqr\\0123456789"},
    // The folder ends in no separator: shortened, its last character would become one.
    {"folder_10_name_20_together", u"TavroUpdate-1117.efi", u"\\EFI\\Tavro", u"\\EFI\\TavroTavroUpdate-1117.efi"},
    {"folder_22_name_21", u"TavroUpdate-11.17.efi", u"\\Updates\\Tavros\\Board\\", u"\\Updates\\TavroUpdate-11.17.efi"},
    {"name_of_29_keeps_no_folder_character", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012", u"\\Long\\",
     u"\\ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
    {"empty_folder", u"A.efi", u"", u"A.efi"},
};

TEST(BuildFileText, ShortensToThirtyCharacters) {
  for (const FileTextCase &Case : kCases) {
    SCOPED_TRACE(Case.Name);
    // Unterminated copies: only the given lengths may be read.
    std::u16string NameCopy = Case.File.value_or(u"");
    std::u16string FolderCopy = Case.Folder.value_or(u"");
    // Room for the longest text, its terminator and one guard cell behind them.
    CHAR16 Out[FILE_TEXT_CHARACTERS + 2];
    for (CHAR16 &Char : Out) {
      // The filler shows that the terminator checked below was written by the call, not left over
      // from the stack.
      Char = u'#';
    }
    // An absent text goes in as a null pointer with length 0.
    UINTN Length = BuildFileText(Case.File ? NameCopy.data() : nullptr, NameCopy.size(),
                                 Case.Folder ? FolderCopy.data() : nullptr, FolderCopy.size(), Out);
    EXPECT_EQ(std::u16string(Out, Length), Case.Shown);
    EXPECT_EQ(Out[Length], 0);
    EXPECT_EQ(Out[FILE_TEXT_CHARACTERS + 1], u'#');
    EXPECT_LE(Length, static_cast<UINTN>(FILE_TEXT_CHARACTERS));
  }
}

}  // namespace
