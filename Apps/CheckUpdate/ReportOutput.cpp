// SPDX-License-Identifier: BSD-2-Clause-Patent
// Text and JSON renderings of an UpdateReport.
#include "ReportOutput.h"

#include <cstdio>

namespace {

std::string Hex(size_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%zX", Value);
  return Text;
}

void AppendUtf8(std::string &Out, char32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// A JSON string literal. UCS-2 characters pass as \u escapes when they are not
// printable ASCII, so the output stays ASCII and lone surrogates stay exact.
std::string JsonString(const std::u16string &Text) {
  std::string Out = "\"";
  for (char16_t Char : Text) {
    if (Char == u'"' || Char == u'\\') {
      Out += '\\';
      Out += static_cast<char>(Char);
    } else if (Char >= 0x20 && Char < 0x7F) {
      Out += static_cast<char>(Char);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04X", static_cast<unsigned>(Char));
      Out += Escape;
    }
  }
  return Out + "\"";
}

// 8-bit text (paths, messages): UTF-8 passes unchanged, controls are escaped.
std::string JsonString(const std::string &Text) {
  std::string Out = "\"";
  for (unsigned char Byte : Text) {
    if (Byte == '"' || Byte == '\\') {
      Out += '\\';
      Out += static_cast<char>(Byte);
    } else if (Byte < 0x20 || Byte == 0x7F) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04X", static_cast<unsigned>(Byte));
      Out += Escape;
    } else {
      Out += static_cast<char>(Byte);
    }
  }
  return Out + "\"";
}

// For people: printable text as it is, other characters as the terminal can
// show them (UTF-8), controls as \u escapes.
std::string Shown(const std::u16string &Text) {
  std::string Out = "\"";
  for (char16_t Char : Text) {
    if (Char < 0x20 || Char == 0x7F || (Char >= 0xD800 && Char < 0xE000)) {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04X", static_cast<unsigned>(Char));
      Out += Escape;
    } else {
      AppendUtf8(Out, Char);
    }
  }
  return Out + "\"";
}

const char *MagicName(uint16_t Magic) { return Magic == 0x20B ? "PE32+" : "PE32"; }

}  // namespace

std::string ReportText(const std::string &Path, const UpdateReport &Report) {
  std::string Out = Path + ": " + (Report.Accepted ? "accepted" : "refused") + " by the update screen\n";
  if (Report.Accepted) {
    Out += "  image:        at offset " + Hex(Report.ImageOffset) + " (" + std::to_string(Report.ImageOffset) +
           ") of the file; the caller receives " + std::to_string(Report.ImageSize) +
           " bytes at the start of the delivered buffer\n";
    if (Report.Identity) {
      Out += "  product name: " + Shown(Report.Identity->ProductName) + "\n";
      Out += "  BIOS version: " + Shown(Report.Identity->BiosVersion) + "\n";
      Out += "  BVDT:         at offset " + Hex(*Report.BvdtOffset) + "\n";
    } else {
      Out += "  identity:     none shown\n";
    }
  } else {
    Out += "  no EFI application (PE32 or PE32+, subsystem 10) in the file\n";
  }
  for (const PeImageInfo &Image : Report.Images) {
    Out += "  PE image at " + Hex(Image.Offset) + ": " + MagicName(Image.Magic) + ", " +
           SubsystemName(Image.Subsystem) + " (subsystem " + std::to_string(Image.Subsystem) + "), machine " +
           Hex(Image.Machine) + (Image.Truncated ? ", truncated" : "") + "\n";
  }
  for (const UpdateWarning &Warning : Report.Warnings) {
    Out += "  warning: " + Warning.Message + "\n";
  }
  return Out;
}

std::string ReportJson(const std::string &Path, const UpdateReport &Report) {
  std::string Out = "{\"file\": " + JsonString(Path) + ", \"fileSize\": " + std::to_string(Report.FileSize) +
                    ", \"accepted\": " + (Report.Accepted ? "true" : "false");
  if (Report.Accepted) {
    Out += ", \"image\": {\"offset\": " + std::to_string(Report.ImageOffset) +
           ", \"size\": " + std::to_string(Report.ImageSize) + "}";
  } else {
    Out += ", \"image\": null";
  }
  if (Report.Identity) {
    Out += ", \"identity\": {\"productName\": " + JsonString(Report.Identity->ProductName) +
           ", \"biosVersion\": " + JsonString(Report.Identity->BiosVersion) +
           ", \"bvdtOffset\": " + std::to_string(*Report.BvdtOffset) + "}";
  } else {
    Out += ", \"identity\": null";
  }
  Out += ", \"images\": [";
  for (size_t Index = 0; Index < Report.Images.size(); Index++) {
    const PeImageInfo &Image = Report.Images[Index];
    Out += std::string(Index ? ", " : "") + "{\"offset\": " + std::to_string(Image.Offset) + ", \"format\": \"" +
           MagicName(Image.Magic) + "\", \"subsystem\": " + std::to_string(Image.Subsystem) +
           ", \"machine\": " + std::to_string(Image.Machine) +
           ", \"truncated\": " + (Image.Truncated ? "true" : "false") + "}";
  }
  Out += "], \"warnings\": [";
  for (size_t Index = 0; Index < Report.Warnings.size(); Index++) {
    Out += std::string(Index ? ", " : "") + "{\"code\": " + JsonString(Report.Warnings[Index].Code) +
           ", \"message\": " + JsonString(Report.Warnings[Index].Message) + "}";
  }
  return Out + "]}\n";
}
