// SPDX-License-Identifier: BSD-2-Clause-Patent
// Update-file bytes into the screen: validation, then the update's identity
// drawn over the screen's picture. The file lies in a buffer of exactly its
// size, so any read past its end is caught; an accepted image must start with
// "MZ" inside the file and reach to its end. The identity is drawn from the
// accepted image, or from the whole file when it is refused (the drawing
// reads any bytes), and must change nothing outside its fields compared with
// the same file whose control bytes are plain letters. The hand-over of an
// accepted image is FuzzFileHandOver's.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Bvdt.h"
#include "ScreenFuzzPlatform.h"
#include "UpdateFile/UpdateFile.h"
#include "UpdateFileView.h"

namespace {

emu::TextConsole::Picture DrawIdentity(emu::Platform &Machine, const emu::TextConsole::Picture &Base,
                                       const uint8_t *Image, size_t Size) {
  Machine.Console().Restore(Base);
  ForgetUpgradeInfo();  // as every selection does: a new file may reuse the old address
  DrawUpgradeInfo(Image, Size);
  return Machine.Console().Save();
}

// The identity the screen shows, as the update-file unit gives it: present
// exactly when the image holds a signature, each text the bytes at its place
// widened with their sign, up to a terminator, the image's end or the last
// character the text holds.
void RequireIdentity(const uint8_t *Image, size_t Size, const uint8_t *Signature) {
  UPDATE_IDENTITY Identity;
  EFI_STATUS Status = GetUpdateIdentity(Image, Size, &Identity);
  if ((Status == EFI_SUCCESS) != (Signature != nullptr)) {
    abort();
  }
  if (Signature == nullptr) {
    return;
  }
  const struct {
    const CHAR16 *Text;
    size_t Offset;
  } Texts[] = {{Identity.ProductName, BvdtProductNameOffset}, {Identity.BiosVersion, BvdtBiosVersionOffset}};
  for (const auto &Text : Texts) {
    const size_t At = static_cast<size_t>(Signature - Image) + Text.Offset;
    size_t Count = 0;
    for (; Count + 1 < UPDATE_IDENTITY_CHARACTERS && At + Count < Size && Image[At + Count] != 0; Count++) {
      if (Text.Text[Count] != (CHAR16)(INT16)(INT8)Image[At + Count]) {
        abort();
      }
    }
    if (Text.Text[Count] != 0) {
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = ScreenFuzzPlatform();
  const emu::TextConsole::Picture &Base = ScreenFuzzBase();
  const uint64_t Sequence = Machine.Memory().LastSequence();

  uint8_t *File = static_cast<uint8_t *>(malloc(Size == 0 ? 1 : Size));
  memcpy(File, Data, Size);
  VOID *Image = File;
  UINTN ImageSize = Size;
  if (ValidateUpdateImage(&Image, &ImageSize) == EFI_SUCCESS) {
    uint8_t *At = static_cast<uint8_t *>(Image);
    if (At < File || At + ImageSize != File + Size || ImageSize < 2 || At[0] != 'M' || At[1] != 'Z') {
      abort();
    }
  } else if (Image != File || ImageSize != Size) {
    abort();  // a refusal leaves both untouched
  }

  if (ImageSize != 0) {
    const size_t Offset = static_cast<uint8_t *>(Image) - File;
    emu::TextConsole::Picture Drawn = DrawIdentity(Machine, Base, File + Offset, ImageSize);
    // The texts the identity shows lie behind the image's first signature;
    // they are widened byte by byte with their sign, so 0xF0/0xF1 become the
    // width controls. Without a control among them both pictures are one.
    const uint8_t *Signature = static_cast<const uint8_t *>(memmem(File + Offset, ImageSize, "$BVDT$", 6));
    RequireIdentity(File + Offset, ImageSize, Signature);
    if (Signature != nullptr) {
      uint8_t *Plain = static_cast<uint8_t *>(malloc(Size));
      memcpy(Plain, File, Size);
      bool Changed = false;
      const size_t First = Signature - File + BvdtBiosVersionOffset;
      const size_t Last = Signature - File + BvdtProductNameOffset + UPDATE_IDENTITY_CHARACTERS;
      for (size_t I = First; I < Size && I < Last; I++) {
        if (File[I] != 0 && ConsoleActsOn((CHAR16)(INT16)(INT8)File[I])) {
          Plain[I] = 'x';
          Changed = true;
        }
      }
      if (Changed) {
        RequireOnlyFieldsDiffer(Drawn, DrawIdentity(Machine, Base, Plain + Offset, ImageSize), kUpdateIdentity);
      }
      free(Plain);
    }
  }
  RequireNoPoolSince(Machine, Sequence);
  free(File);
  return 0;
}
