// SPDX-License-Identifier: BSD-2-Clause-Patent
// GUID helpers for the emulated platform: ordering, equality and text form
// (registry format), so that maps can key on GUIDs and messages can name them.
#pragma once

#include <string>

#include "Uefi/UefiBaseType.h"

namespace emu {

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);
struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const;
};
std::string GuidText(const EFI_GUID &Guid);

}  // namespace emu
