// SPDX-License-Identifier: BSD-2-Clause-Patent
// Update-file bytes into check-update: the Authenticode layout and the whole
// report. The hashed ranges lie inside the image and add up to no more than
// about twice it; a signed verdict has its certificate table inside the
// image, after what is hashed; the report agrees with the screen's own
// validation; the JSON is one valid object of printable ASCII; the text has
// no byte a terminal would act on but its line feeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReportOutput.h"
#include "Signature.h"
#include "UpdateCheck.h"
#include "UpdateFile/UpdateFile.h"

namespace {

void Require(bool Holds) {
  if (!Holds) {
    abort();
  }
}

// A JSON value at Text[At], by the grammar of RFC 8259; At moves past it.
bool JsonValue(const std::string &Text, size_t &At, int Depth);

void Space(const std::string &Text, size_t &At) {
  while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\n' || Text[At] == '\t' || Text[At] == '\r')) {
    At++;
  }
}

bool JsonStringAt(const std::string &Text, size_t &At) {
  if (At >= Text.size() || Text[At++] != '"') {
    return false;
  }
  while (At < Text.size() && Text[At] != '"') {
    unsigned char Byte = static_cast<unsigned char>(Text[At++]);
    if (Byte < 0x20) {
      return false;
    }
    if (Byte == '\\') {
      if (At >= Text.size()) {
        return false;
      }
      char Escape = Text[At++];
      if (Escape == 'u') {
        for (int Digit = 0; Digit < 4; Digit++, At++) {
          if (At >= Text.size() || !isxdigit(static_cast<unsigned char>(Text[At]))) {
            return false;
          }
        }
      } else if (std::string("\"\\/bfnrt").find(Escape) == std::string::npos) {
        return false;
      }
    }
  }
  return At++ < Text.size();
}

bool JsonNumber(const std::string &Text, size_t &At) {
  size_t Start = At;
  if (At < Text.size() && Text[At] == '-') {
    At++;
  }
  size_t Digits = At;
  while (At < Text.size() && isdigit(static_cast<unsigned char>(Text[At]))) {
    At++;
  }
  // Only integers are written; no leading zeros.
  return At > Digits && !(At - Digits > 1 && Text[Digits] == '0') && At > Start;
}

bool JsonSequence(const std::string &Text, size_t &At, int Depth, char Close, bool Members) {
  At++;
  Space(Text, At);
  if (At < Text.size() && Text[At] == Close) {
    At++;
    return true;
  }
  for (;;) {
    if (Members) {
      if (!JsonStringAt(Text, At)) {
        return false;
      }
      Space(Text, At);
      if (At >= Text.size() || Text[At++] != ':') {
        return false;
      }
    }
    if (!JsonValue(Text, At, Depth + 1)) {
      return false;
    }
    Space(Text, At);
    if (At >= Text.size()) {
      return false;
    }
    char Next = Text[At++];
    if (Next == Close) {
      return true;
    }
    if (Next != ',') {
      return false;
    }
    Space(Text, At);
  }
}

bool JsonValue(const std::string &Text, size_t &At, int Depth) {
  Space(Text, At);
  if (At >= Text.size() || Depth > 16) {
    return false;
  }
  switch (Text[At]) {
    case '{':
      return JsonSequence(Text, At, Depth, '}', true);
    case '[':
      return JsonSequence(Text, At, Depth, ']', false);
    case '"':
      return JsonStringAt(Text, At);
    default:
      break;
  }
  for (const char *Word : {"true", "false", "null"}) {
    if (Text.compare(At, std::string(Word).size(), Word) == 0) {
      At += std::string(Word).size();
      return true;
    }
  }
  return JsonNumber(Text, At);
}

void RequireJson(const std::string &Json) {
  for (char Char : Json) {
    Require((Char >= 0x20 && Char < 0x7F) || Char == '\n');
  }
  size_t At = 0;
  Require(At < Json.size() && Json[0] == '{' && JsonValue(Json, At, 0));
  Space(Json, At);
  Require(At == Json.size());
}

// No C0 control but the line feed, no DEL, no C1 control (U+0080-U+009F as
// UTF-8), and UTF-8 that a terminal decodes as written.
void RequireHarmlessText(const std::string &Text) {
  for (size_t At = 0; At < Text.size(); At++) {
    unsigned char Byte = static_cast<unsigned char>(Text[At]);
    Require((Byte >= 0x20 && Byte != 0x7F) || Byte == '\n');
    if (Byte == 0xC2 && At + 1 < Text.size()) {
      unsigned char Next = static_cast<unsigned char>(Text[At + 1]);
      Require(Next < 0x80 || Next > 0x9F);
    }
  }
}

void RequireLayoutInside(const uint8_t *Image, size_t Size) {
  AuthenticodeLayout Layout;
  std::string Problem;
  if (!LayOutAuthenticode(Image, Size, &Layout, &Problem)) {
    Require(!Problem.empty());
    return;
  }
  uint64_t Hashed = 0;
  for (const HashedRange &Range : Layout.Hashed) {
    Require(Range.Offset <= Size && Range.Length <= Size - Range.Offset);
    Hashed += Range.Length;
  }
  Require(Layout.CoveredEnd <= Size);
  Require(Hashed <= 2 * static_cast<uint64_t>(Size));
}

uint32_t Load32(const uint8_t *P) { return P[0] | P[1] << 8 | P[2] << 16 | static_cast<uint32_t>(P[3]) << 24; }

// An image's reach as a walk over its own section table gives it.
bool TruncatedByWalk(const std::vector<uint8_t> &File, size_t Offset) {
  const uint8_t *Image = File.data() + Offset;
  size_t Available = File.size() - Offset;
  uint64_t Pe = Load32(Image + 0x3C);
  uint64_t Table = Pe + 24 + (Image[Pe + 20] | Image[Pe + 21] << 8);
  uint64_t Sections = Image[Pe + 6] | Image[Pe + 7] << 8;
  if (Table + Sections * 40 > Available || Load32(Image + Pe + 0x18 + 60) > Available) {
    return true;
  }
  for (uint64_t Index = 0; Index < Sections; Index++) {
    const uint8_t *Header = Image + Table + Index * 40;
    uint64_t RawSize = Load32(Header + 16);
    if (RawSize != 0 && Load32(Header + 20) + RawSize > Available) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> File(Data, Data + Size);
  UpdateReport Report = CheckUpdate(File);

  VOID *Image = File.data();
  UINTN ImageSize = File.size();
  bool Accepted = !File.empty() && ValidateUpdateImage(&Image, &ImageSize) == EFI_SUCCESS;
  Require(Report.Accepted == Accepted && Report.FileSize == Size);
  if (Accepted) {
    const uint8_t *At = static_cast<const uint8_t *>(Image);
    Require(Report.ImageOffset == static_cast<size_t>(At - File.data()) && Report.ImageSize == ImageSize);
    RequireLayoutInside(At, ImageSize);
    Require(Report.Signature.has_value());
    const SignatureFacts &Facts = *Report.Signature;
    if (Facts.State == SignatureState::Signed) {
      Require(Facts.TableOffset <= ImageSize && Facts.TableSize <= ImageSize - Facts.TableOffset);
      Require(Facts.BytesAfterTable == ImageSize - Facts.TableOffset - Facts.TableSize);
      Require(!Facts.DigestMatches || Facts.ImageDigest == Facts.SignedDigest);
    }
    if (Report.BvdtOffset) {
      Require(*Report.BvdtOffset >= Report.ImageOffset && *Report.BvdtOffset + 6 <= Size);
    }
  } else {
    Require(!Report.Signature && !Report.Identity);
  }
  for (const PeImageInfo &Found : Report.Images) {
    Require(Found.Offset + 2 <= Size && File[Found.Offset] == 'M' && File[Found.Offset + 1] == 'Z');
    Require(Size > (64 << 10) || Found.Truncated == TruncatedByWalk(File, Found.Offset));
  }
  // A file name that would set the terminal's title and clear it.
  const std::string Name =
      "update\x1b]0;title\x07\xc2\x9b"
      "2J.efi";
  RequireJson(ReportJson(Name, Report));
  RequireHarmlessText(ReportText(Name, Report));
  return 0;
}
