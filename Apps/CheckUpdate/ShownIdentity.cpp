// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update's identity as the screen shows it.
#include "ShownIdentity.h"

#include "UpdateFile/ShownText.h"
#include "UpdateFile/UpdateFile.h"

namespace {

// Text must end with a zero character. Each character gives exactly one cell, so the length is
// unchanged.
std::u16string Shown(const CHAR16 *Text) {
  std::u16string Cells;
  for (; *Text != 0; Text++) {
    Cells.push_back(ShownCharacter(*Text));
  }
  return Cells;
}

}  // namespace

std::optional<ShownIdentity> IdentityAsShown(const uint8_t *Image, size_t Size) {
  UPDATE_IDENTITY Identity;
  // Identity is read only after EFI_SUCCESS; any other status counts as no identity.
  if (GetUpdateIdentity(Image, Size, &Identity) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return ShownIdentity{Shown(Identity.ProductName), Shown(Identity.BiosVersion)};
}
