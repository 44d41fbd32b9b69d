// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update's identity as the screen shows it.
#include "ShownIdentity.h"

#include "UpdateFile/ShownText.h"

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

ShownIdentity IdentityAsShown(const UPDATE_IDENTITY &Identity) {
  return ShownIdentity{Shown(Identity.ProductName), Shown(Identity.BiosVersion)};
}
