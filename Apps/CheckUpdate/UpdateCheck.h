// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the screen will make of an update file, and what a person preparing the
// file should hear about it. Acceptance, the image's place and the identity
// come from the screen's own code; the warnings describe the file around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PeScan.h"
#include "ShownIdentity.h"
#include "Signature.h"

struct UpdateWarning {
  std::string Code;     // stable, for scripts
  std::string Message;  // for people
};

struct UpdateReport {
  size_t FileSize = 0;
  bool Accepted = false;
  // Where the image's "MZ" header lies in the file; the caller receives the
  // image moved to the start of the delivered buffer, ImageSize bytes long.
  size_t ImageOffset = 0;
  size_t ImageSize = 0;
  std::optional<size_t> BvdtOffset;  // of the "$BVDT$" the screen reads, in the file
  std::optional<ShownIdentity> Identity;
  std::optional<SignatureFacts> Signature;  // of the accepted image
  std::vector<PeImageInfo> Images;          // every PE/COFF image in the file
  std::vector<UpdateWarning> Warnings;
};

UpdateReport CheckUpdate(const std::vector<uint8_t> &File);
