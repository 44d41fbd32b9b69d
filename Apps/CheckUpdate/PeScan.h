// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every PE/COFF image in a buffer, whatever its subsystem, with what a person
// preparing an update file wants to know of each: kind, machine, whether the
// file holds all of it. The screen's own search finds them and its rule
// decides acceptance; this only describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PeImageInfo {
  size_t Offset;   // of its "MZ" header in the buffer
  uint16_t Magic;  // 0x10B PE32, 0x20B PE32+
  uint16_t Machine;
  uint16_t Subsystem;
  bool Truncated;  // headers or section data reach past the buffer's end
};

// The images the update-file unit's FindPeImage finds, in file order. Costs
// one pass over the buffer and its section headers whatever the images claim;
// HeadersRead, when given, counts the section headers read.
std::vector<PeImageInfo> FindPeImages(const uint8_t *Data, size_t Size, size_t *HeadersRead = nullptr);

const char *SubsystemName(uint16_t Subsystem);
