// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update's identity exactly as the screen shows it: the texts the
// UpdateFile library gives the screen, each character as the screen puts it
// in a cell, so every shortening rule is the screen's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ShownIdentity {
  std::u16string ProductName;  // on the "System:" row
  std::u16string BiosVersion;  // on the "Revision:" row
};

// Nothing when the screen shows no identity for the image (no "$BVDT$" in it).
// Image and Size are the image as validation narrowed it.
std::optional<ShownIdentity> IdentityAsShown(const uint8_t *Image, size_t Size);
