// SPDX-License-Identifier: BSD-2-Clause-Patent
// Device records for the probe tests, made from catalogue parts the way
// detection makes them: the candidate values converted by ConvertFlashDevice.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashParts/FlashPartCatalog.h"

namespace flashtest {

struct DeviceRecord {
  std::vector<uint8_t> TypeData = std::vector<uint8_t>(64, 0);
  FLASH_DEVICE_CANDIDATE Candidate{};
  FLASH_DEVICE Device{};

  explicit DeviceRecord(const emu::FlashPartModel &Part) {
    emu::FlashCandidateValues Values = emu::MakeCandidateValues(Part);
    std::memcpy(Candidate.Descriptor, Values.Descriptor.data(), sizeof(Candidate.Descriptor));
    std::memcpy(TypeData.data(), Values.TypeData.data(), Values.TypeData.size());
    std::memcpy(Candidate.Name1, Values.Name1.data(), std::min(Values.Name1.size(), sizeof(Candidate.Name1)));
    Candidate.TypeData = TypeData.data();
    ConvertFlashDevice(&Candidate, &Device);
  }
  SPI_DEVICE_CONFIG *Spi() { return (SPI_DEVICE_CONFIG *)Device.TypeConfig; }
  EFI_STATUS Probe() {
    SelectFlashDevice(&Device);
    return ProbeFlashDevice();
  }
};

}  // namespace flashtest
