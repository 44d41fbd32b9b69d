// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two update-file variables as any bytes (odd sizes, no terminator, any
// length) into the file field and the option entry. Nothing may be drawn
// outside the file row, and the option text stays within 20 characters and
// terminated. Input: one byte splitting the rest into name and folder, then
// the keys typed (one byte each) after the variables.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FileField.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenFuzzPlatform.h"

namespace {

void SetOrDelete(emu::Platform &Machine, const CHAR16 *Name, const uint8_t *Data, size_t Size) {
  Machine.Variables().Set(Name, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, nullptr);
  if (Size != 0) {
    Machine.Variables().Set(Name, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, Size, Data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  emu::Platform &Machine = ScreenFuzzPlatform();
  size_t Rest = Size - 2;
  size_t NameSize = Rest * Data[0] / 255;
  size_t FolderSize = (Rest - NameSize) * Data[1] / 255;
  const uint8_t *Name = Data + 2, *Folder = Name + NameSize, *Keys = Folder + FolderSize;
  size_t KeyCount = Size - 2 - NameSize - FolderSize;
  SetOrDelete(Machine, BIOS_UPDATE_FILE_NAME_VARIABLE, Name, NameSize);
  SetOrDelete(Machine, BIOS_UPDATE_FILE_PATH_VARIABLE, Folder, FolderSize);

  static UINT8 Image[2] = {'M', 'Z'};
  CHAR16 Option[21] = {};
  gScreenState = {};
  gScreenState.UpdateImage = Image;
  gScreenState.UpdateImageSize = sizeof(Image);
  gScreenState.OptionText = Option;
  static bool Drawn = (ScreenFuzzRedraw(), true);
  (void)Drawn;
  DrawFileField(FALSE);
  std::string Before = Machine.Console().Dump();

  for (size_t I = 0; I < KeyCount; I++) {
    CHAR16 Char = Keys[I] == 0x7F ? CHAR_BACKSPACE : (CHAR16)Keys[I];
    EnterOptionKey({SCAN_NULL, Char});
  }
  DrawFileField(TRUE);
  DrawFileField(FALSE);

  if (gScreenState.OptionLength > 20 || Option[gScreenState.OptionLength] != 0 || Option[20] != 0) {
    abort();
  }
  std::string After = Machine.Console().Dump();
  // Rows are lines of the dump; only the file row may differ.
  size_t Row = 0, B = 0, A = 0;
  while (B < Before.size() && A < After.size()) {
    size_t BEnd = Before.find('\n', B), AEnd = After.find('\n', A);
    if (Row != gScreenLayout.FileRow && Before.compare(B, BEnd - B, After, A, AEnd - A) != 0) {
      abort();
    }
    B = BEnd + 1;
    A = AEnd + 1;
    Row++;
  }
  gScreenState = {};
  return 0;
}
