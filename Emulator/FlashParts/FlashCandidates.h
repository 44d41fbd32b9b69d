// SPDX-License-Identifier: BSD-2-Clause-Patent
// Candidate sets in the PCD database: each part under one token number in the
// four flash-device token spaces, and the remembered token (171) of the
// default space. What a test or the main job loads before the driver starts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "FlashParts/FlashPartCatalog.h"
#include "Pcd/PcdDatabase.h"

namespace emu {

struct FlashCandidate {
  UINTN Token;
  FlashPartModel Part;
};

// Writes the four values of Part under Token.
void SetFlashCandidate(PcdDatabase &Pcd, UINTN Token, const FlashCandidateValues &Values);
// Replaces every candidate with Parts under tokens FirstToken, FirstToken + 1, ...
// and sets the remembered token; returns the set as loaded.
std::vector<FlashCandidate> LoadFlashCandidates(PcdDatabase &Pcd, const std::vector<FlashPartModel> &Parts,
                                                UINTN FirstToken = 1, uint32_t RememberedToken = 0);
void ClearFlashCandidates(PcdDatabase &Pcd);

uint32_t RememberedFlashToken(const PcdDatabase &Pcd);
// The candidate the driver's detection remembered, read back from the database.
struct DetectedFlashPart {
  UINTN Token;
  std::string Name;   // first name
  std::string Maker;  // second name
  uint8_t Type;
  uint32_t Id;
  uint64_t Size;  // block size x block count x 256
};
std::optional<DetectedFlashPart> DetectedFlashCandidate(const PcdDatabase &Pcd);

}  // namespace emu
