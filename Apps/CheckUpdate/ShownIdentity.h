// SPDX-License-Identifier: BSD-2-Clause-Patent
// The update's identity exactly as the screen shows it: the texts the
// UpdateFile library gives the screen, each character as the screen puts it
// in a cell, so every shortening rule is the screen's own.
#pragma once

#include <string>

#include "UpdateFile/UpdateFile.h"

struct ShownIdentity {
  std::u16string ProductName;  // on the "System:" row
  std::u16string BiosVersion;  // on the "Revision:" row
};

// The texts GetUpdateIdentity gave for the image as validation narrowed it.
ShownIdentity IdentityAsShown(const UPDATE_IDENTITY &Identity);
