// SPDX-License-Identifier: BSD-2-Clause-Patent
// Flash detection and SPI trace reports of the main job.
#include "FlashReport.h"

#include <cstdio>

#include "FlashParts/FlashCandidates.h"
#include "Platforms/PlatformPeers.h"
#include "Spi/FlashHardware.h"

namespace {

// The returned texts are literals, so the pointer can go straight into a format call. A type
// outside 0 to 3 gives "unknown" and does not stop the report.
const char *TypeName(uint8_t Type) {
  switch (Type) {
    case 0:
      return "memory-mapped, JEDEC ID sequence";
    case 1:
      return "memory-mapped, single-command ID";
    case 2:
      return "memory-mapped, no ID";
    case 3:
      return "SPI";
    default:
      return "unknown";
  }
}

// Picks the largest unit that divides the size exactly, so nothing is rounded: 0x800000 gives "8
// MiB", 0x180000 gives "1536 KiB" and 0x401 gives "1025 bytes". Zero divides by everything, hence
// the tests that send it to "0 bytes".
std::string SizeText(uint64_t Bytes) {
  char Text[32];
  if (Bytes != 0 && Bytes % 0x100000 == 0) {
    std::snprintf(Text, sizeof(Text), "%llu MiB", (unsigned long long)(Bytes >> 20));
  } else if (Bytes != 0 && Bytes % 0x400 == 0) {
    std::snprintf(Text, sizeof(Text), "%llu KiB", (unsigned long long)(Bytes >> 10));
  } else {
    std::snprintf(Text, sizeof(Text), "%llu bytes", (unsigned long long)Bytes);
  }
  return Text;
}

}  // namespace

// A platform without peers and one without a detected part give the same text. Unlike the trace
// report, the line has no newline at its end.
std::string FlashPartReport(emu::Platform &Machine) {
  std::shared_ptr<emu::PlatformPeers> Peers = emu::PlatformPeers::Of(Machine);
  std::optional<emu::DetectedFlashPart> Part;
  if (Peers) {
    Part = emu::DetectedFlashCandidate(Peers->Pcd);
  }
  if (!Part) {
    return "flash part: none detected";
  }
  char Line[256];
  // The size limit cuts an overlong name or maker at 255 characters; the line stays terminated.
  std::snprintf(Line, sizeof(Line), "flash part: %s (%s), type %u (%s), ID 0x%08X, %s, token %llu", Part->Name.c_str(),
                Part->Maker.c_str(), (unsigned)Part->Type, TypeName(Part->Type), Part->Id, SizeText(Part->Size).c_str(),
                (unsigned long long)Part->Token);
  return Line;
}

std::string SpiTraceReport(emu::Platform &Machine) {
  std::shared_ptr<emu::FlashHardware> Flash = emu::FlashHardware::Of(Machine);
  if (!Flash) {
    return "SPI trace: no SPI controller\n";
  }
  const std::vector<emu::SpiAccess> &Trace = Flash->Controller().Trace();
  std::string Out = "SPI trace: " + std::to_string(Trace.size()) + " register access(es)\n";
  for (const emu::SpiAccess &Access : Trace) {
    Out += "  " + emu::FormatSpiAccess(Access) + "\n";
  }
  return Out;
}
