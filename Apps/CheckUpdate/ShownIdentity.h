// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update's identity exactly as the screen shows it: the screen's own
// drawing routine runs on an emulated console and the cells it wrote are read
// back, so every shortening rule is the screen's.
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
