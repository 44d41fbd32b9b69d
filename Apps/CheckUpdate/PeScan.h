// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every PE/COFF image in a buffer, whatever its subsystem, with what a person
// preparing an update file wants to know of each: kind, machine, whether the
// file holds all of it. The screen's own rule decides acceptance; this only
// describes.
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

// Candidates pass "MZ", e_lfanew to "PE\0\0" and a PE32/PE32+ magic, with every
// field read inside the buffer.
std::vector<PeImageInfo> FindPeImages(const uint8_t *Data, size_t Size);

const char *SubsystemName(uint16_t Subsystem);
