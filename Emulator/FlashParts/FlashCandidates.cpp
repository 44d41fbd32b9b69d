// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading and reading back flash-part candidates in the PCD database.
#include "FlashParts/FlashCandidates.h"

#include <cstring>

#include "Guid/FlashDeviceCandidates.h"

namespace emu {

namespace {
// Stores flash-part candidates in the PCD database and reads the remembered one back. A candidate
// is four values under the same token number, one in each of these spaces, so the token alone ties
// them together. LoadFlashCandidates clears the spaces, writes the parts through SetFlashCandidate
// and sets the remembered token; DetectedFlashCandidate follows that token back to the descriptor
// and names.
const EFI_GUID *const kSpaces[] = {&gFlashDeviceInfoTokenSpaceGuid, &gFlashDeviceConfigTokenSpaceGuid,
                                   &gFlashDeviceName1TokenSpaceGuid, &gFlashDeviceName2TokenSpaceGuid};

// Accepts values with or without a terminator: copying stops at the first zero byte or at the end.
std::string Text(const std::vector<uint8_t> &Bytes) {
  std::string Out;
  for (uint8_t Byte : Bytes) {
    if (Byte == 0) {
      break;
    }
    Out.push_back((char)Byte);
  }
  return Out;
}
}  // namespace

void SetFlashCandidate(PcdDatabase &Pcd, UINTN Token, const FlashCandidateValues &Values) {
  Pcd.SetBytes(gFlashDeviceInfoTokenSpaceGuid, Token, Values.Descriptor);
  Pcd.SetBytes(gFlashDeviceConfigTokenSpaceGuid, Token, Values.TypeData);
  Pcd.SetBytes(gFlashDeviceName1TokenSpaceGuid, Token, Values.Name1);
  Pcd.SetBytes(gFlashDeviceName2TokenSpaceGuid, Token, Values.Name2);
}

void ClearFlashCandidates(PcdDatabase &Pcd) {
  for (const EFI_GUID *Space : kSpaces) {
    Pcd.ClearSpace(*Space);
  }
}

std::vector<FlashCandidate> LoadFlashCandidates(PcdDatabase &Pcd, const std::vector<FlashPartModel> &Parts,
                                                UINTN FirstToken, uint32_t RememberedToken) {
  // Without this, a shorter set would leave old candidates behind: two parts loaded from token 1
  // over seven would keep tokens 3 to 7.
  ClearFlashCandidates(Pcd);
  std::vector<FlashCandidate> Loaded;
  UINTN Token = FirstToken;
  for (const FlashPartModel &Part : Parts) {
    SetFlashCandidate(Pcd, Token, MakeCandidateValues(Part));
    Loaded.push_back({Token, Part});
    Token++;
  }
  Pcd.SetNumber(PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken, RememberedToken, sizeof(uint32_t));
  return Loaded;
}

uint32_t RememberedFlashToken(const PcdDatabase &Pcd) {
  if (!Pcd.Has(PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken)) {
    return 0;
  }
  return (uint32_t)Pcd.Number(PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken);
}

std::optional<DetectedFlashPart> DetectedFlashCandidate(const PcdDatabase &Pcd) {
  UINTN Token = RememberedFlashToken(Pcd);
  // Token 0 means nothing is remembered; a token without a descriptor gives no result either.
  if (Token == 0 || !Pcd.Has(gFlashDeviceInfoTokenSpaceGuid, Token)) {
    return std::nullopt;
  }
  std::vector<uint8_t> Descriptor = Pcd.Bytes(gFlashDeviceInfoTokenSpaceGuid, Token);
  // Padding a short descriptor with zeros keeps the fixed-offset reads below inside the vector.
  Descriptor.resize(FlashDescriptorSize, 0);
  DetectedFlashPart Part;
  Part.Token = Token;
  Part.Name = Text(Pcd.Bytes(gFlashDeviceName1TokenSpaceGuid, Token));
  Part.Maker = Text(Pcd.Bytes(gFlashDeviceName2TokenSpaceGuid, Token));
  Part.Type = Descriptor[FlashDescriptorType];
  std::memcpy(&Part.Id, &Descriptor[FlashDescriptorId], sizeof(Part.Id));
  uint16_t BlockSize;
  uint16_t BlockCount;
  std::memcpy(&BlockSize, &Descriptor[FlashDescriptorBlockSize], sizeof(BlockSize));
  std::memcpy(&BlockCount, &Descriptor[FlashDescriptorBlockCount], sizeof(BlockCount));
  // The cast makes the product 64 bits wide. A block size of 0x100 with 0x80 blocks gives 256 x
  // 128 x 256 = 8388608 bytes, 8 MiB.
  Part.Size = (uint64_t)BlockSize * BlockCount * 256;
  return Part;
}

}  // namespace emu
