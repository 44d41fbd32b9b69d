// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated caller of RunUpdateScreen.
#include "UpdateCall.h"

#include <cstdio>

#include "Core/StatusText.h"
#include "Core/TextConsole.h"
#include "FileSelect/FileSelectProvider.h"
#include "Protocol/FlashUpdateScreen.h"

namespace fus {

// Plays the caller of the update screen: runs it through the located protocol, works out where the
// returned image lay in the chosen file, copies the option text and then frees the buffers. The
// outcome is filled step by step, so an early return still tells how far the call got, and the
// second function turns it into text.
UpdateOutcome CallUpdateScreen(emu::Platform &Machine) {
  UpdateOutcome Outcome;
  FLASH_UPDATE_SCREEN_PROTOCOL *Screen = nullptr;
  EFI_GUID Guid = gFlashUpdateScreenProtocolGuid;
  Outcome.Status = Machine.BootServices()->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Screen));
  if (EFI_ERROR(Outcome.Status) || Screen == nullptr) {
    return Outcome;
  }
  Outcome.ProtocolFound = true;
  VOID *Image = nullptr;
  UINTN Size = 0;
  CHAR16 *Option = nullptr;
  Outcome.Status = Screen->RunUpdateScreen(&Image, &Size, &Option);
  if (Outcome.Status != EFI_SUCCESS) {
    return Outcome;
  }
  // The image runs to the end of the file the provider delivered last.
  const emu::FileSelectProvider *Provider = Machine.Find<emu::FileSelectProvider>();
  uint64_t FileSize = Size;
  if (Provider != nullptr) {
    // Newest first, passing over selections that failed. With no provider or no success, FileSize
    // stays equal to Size and the offset becomes 0.
    for (auto Record = Provider->Selections().rbegin(); Record != Provider->Selections().rend(); ++Record) {
      if (Record->Status == EFI_SUCCESS) {
        FileSize = Record->Size;
        break;
      }
    }
  }
  // A 0x5000-byte file with a 0x2000-byte image gives offset 0x3000; the comparison keeps the
  // unsigned subtraction from wrapping.
  Outcome.ImageOffset = FileSize >= Size ? FileSize - Size : 0;
  Outcome.ImageSize = Size;
  // Must run before Option is freed. Stops at the terminator or after 21 characters, and a null
  // Option leaves the text empty.
  for (size_t Index = 0; Option != nullptr && Index < 21 && Option[Index] != 0; Index++) {
    Outcome.Option.push_back(Option[Index]);
  }
  // The caller's buffers now: given back as the update tool would after flashing.
  Machine.BootServices()->FreePool(Image);
  Machine.BootServices()->FreePool(Option);
  return Outcome;
}

std::string DescribeOutcome(const UpdateOutcome &Outcome) {
  std::string Text;
  if (!Outcome.ProtocolFound) {
    Text += "FLASH_UPDATE_SCREEN_PROTOCOL: not found (" + emu::StatusText(Outcome.Status) + ")\n";
    return Text;
  }
  Text += "RunUpdateScreen: " + emu::StatusText(Outcome.Status) + "\n";
  if (Outcome.Status == EFI_SUCCESS) {
    char Line[96];
    std::snprintf(Line, sizeof(Line), "image offset in file: 0x%llX\n", (unsigned long long)Outcome.ImageOffset);
    Text += Line;
    std::snprintf(Line, sizeof(Line), "image size: %llu bytes\n", (unsigned long long)Outcome.ImageSize);
    Text += Line;
    Text += "option text: \"" + emu::Utf8(Outcome.Option) + "\"\n";
  }
  return Text;
}

}  // namespace fus
