// SPDX-License-Identifier: BSD-2-Clause-Patent
// Update-file bytes into the screen: validation, then the update's identity in
// a full redraw. The file lies in a buffer of exactly its size, so any read
// past its end is caught; an accepted image must start with "MZ" inside the
// file and reach to its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ScreenFuzzPlatform.h"
#include "UpdateImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = ScreenFuzzPlatform();
  uint8_t *File = static_cast<uint8_t *>(malloc(Size == 0 ? 1 : Size));
  memcpy(File, Data, Size);
  VOID *Image = File;
  UINTN ImageSize = Size;
  if (ValidateUpdateImage(&Image, &ImageSize) == EFI_SUCCESS) {
    uint8_t *At = static_cast<uint8_t *>(Image);
    if (At < File || At + ImageSize != File + Size || ImageSize < 2 || At[0] != 'M' || At[1] != 'Z') {
      abort();
    }
    CHAR16 Option[21] = {};
    gScreenState = {};
    gScreenState.UpdateImage = Image;
    gScreenState.UpdateImageSize = ImageSize;
    gScreenState.DeliveredBuffer = File;
    gScreenState.OptionText = Option;
    ForgetUpgradeInfo();  // as every selection does: a new file may reuse the old address
    INT32 Attribute = Machine.Console().Mode().Attribute;
    ScreenFuzzRedraw();
    if (Machine.Console().Mode().Attribute != Attribute) {
      abort();
    }
    gScreenState = {};
  } else if (Image != File || ImageSize != Size) {
    abort();  // a refusal leaves both untouched
  }
  free(File);
  return 0;
}
