// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two update-file variables as any bytes (odd sizes, no terminator, any
// length) into the file field and the option entry, drawn over the screen's
// picture. Compared with the same variables whose control characters are
// plain letters, nothing outside the fields may differ, nor any attribute or
// the cursor; the option text stays within 20 characters and terminated, and
// no pool is left behind. Input: one byte splitting the rest into name and
// folder, then the keys typed (one byte each, at most 32) after the variables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileField.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenFuzzPlatform.h"

namespace {

constexpr size_t kMostKeys = 32;

void SetOrDelete(emu::Platform &Machine, const CHAR16 *Name, const std::vector<uint8_t> &Data) {
  Machine.Variables().Set(Name, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, nullptr);
  if (!Data.empty()) {
    Machine.Variables().Set(Name, &gBiosUpdateVariableGuid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, Data.size(),
                            const_cast<uint8_t *>(Data.data()));
  }
}

// Every whole character the console would act on becomes 'x'; a last odd byte stays.
std::vector<uint8_t> PlainText(std::vector<uint8_t> Bytes) {
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    CHAR16 Char = (CHAR16)(Bytes[I] | (Bytes[I + 1] << 8));
    if (Char != 0 && ConsoleActsOn(Char)) {
      Bytes[I] = 'x';
      Bytes[I + 1] = 0;
    }
  }
  return Bytes;
}

// Aborts unless Option holds at most OPTION_TEXT_CHARACTERS characters, a
// terminator and nothing after it.
void RequireOptionText(const CHAR16 (&Option)[OPTION_TEXT_CHARACTERS + 1]) {
  size_t Length = 0;
  while (Length < OPTION_TEXT_CHARACTERS && Option[Length] != 0) {
    Length++;
  }
  for (size_t I = Length; I <= OPTION_TEXT_CHARACTERS; I++) {
    if (Option[I] != 0) {
      abort();
    }
  }
}

emu::TextConsole::Picture DrawField(emu::Platform &Machine, const emu::TextConsole::Picture &Base,
                                    const std::vector<uint8_t> &Name, const std::vector<uint8_t> &Folder,
                                    const uint8_t *Keys, size_t KeyCount) {
  Machine.Console().Restore(Base);
  SetOrDelete(Machine, BIOS_UPDATE_FILE_NAME_VARIABLE, Name);
  SetOrDelete(Machine, BIOS_UPDATE_FILE_PATH_VARIABLE, Folder);
  // A fresh call's option text; the loop hands keys to the option entry once
  // an image is loaded, which the entry itself does not look at.
  CHAR16 Option[OPTION_TEXT_CHARACTERS + 1] = {};
  StartScreenCall(Option);
  DrawFileField(FALSE);
  for (size_t I = 0; I < KeyCount; I++) {
    CHAR16 Char = Keys[I] == 0x7F ? CHAR_BACKSPACE : (CHAR16)Keys[I];
    EnterOptionKey({SCAN_NULL, Char});
  }
  DrawFileField(TRUE);
  DrawFileField(FALSE);
  RequireOptionText(Option);
  return Machine.Console().Save();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  emu::Platform &Machine = ScreenFuzzPlatform();
  const emu::TextConsole::Picture &Base = ScreenFuzzBase();
  const uint64_t Sequence = Machine.Memory().LastSequence();

  size_t Rest = Size - 2;
  size_t NameSize = Rest * Data[0] / 255;
  size_t FolderSize = (Rest - NameSize) * Data[1] / 255;
  const uint8_t *NameBytes = Data + 2, *FolderBytes = NameBytes + NameSize, *Keys = FolderBytes + FolderSize;
  size_t KeyCount = Size - 2 - NameSize - FolderSize;
  KeyCount = KeyCount < kMostKeys ? KeyCount : kMostKeys;
  std::vector<uint8_t> Name(NameBytes, NameBytes + NameSize), Folder(FolderBytes, FolderBytes + FolderSize);

  emu::TextConsole::Picture Drawn = DrawField(Machine, Base, Name, Folder, Keys, KeyCount);
  std::vector<uint8_t> PlainName = PlainText(Name), PlainFolder = PlainText(Folder);
  // Without a control character the plain picture is the same drawing.
  if (PlainName != Name || PlainFolder != Folder) {
    RequireOnlyFieldsDiffer(Drawn, DrawField(Machine, Base, PlainName, PlainFolder, Keys, KeyCount), kFileField);
  }
  RequireNoPoolSince(Machine, Sequence);
  return 0;
}
