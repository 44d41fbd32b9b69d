// SPDX-License-Identifier: BSD-2-Clause-Patent
// Text and JSON renderings of an UpdateReport.
#include "ReportOutput.h"

#include <cstdio>

#include "HexText.h"
#include "TerminalText.h"

namespace {

using host::Hex;

// Handles code points below 0x10000 only, in one to three bytes; Shown passes single UTF-16 units
// with surrogates already taken out. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits
// are 0x29.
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

// Unit must not exceed 0xFFFF: a fifth hex digit would be read as a separate character after the
// escape. Larger code points are split into surrogates by the caller.
void AppendEscape(std::string &Out, unsigned Unit) {
  char Escape[8];
  std::snprintf(Escape, sizeof(Escape), "\\u%04X", Unit);
  Out += Escape;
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
      // Reached by controls, DEL and everything beyond ASCII. Each unit is escaped by itself, so a
      // surrogate pair comes out as two escapes, which is how JSON writes it.
      AppendEscape(Out, Char);
    }
  }
  return Out + "\"";
}

// Length of the well-formed UTF-8 sequence at Text[At] and its code point;
// 0 when the bytes there are not one (overlong, surrogate, past U+10FFFF, cut).
size_t Utf8Sequence(const std::string &Text, size_t At, char32_t *Code) {
  // At must be below Text.size(). The caller handles ASCII itself, so the shortest length
  // considered here is two.
  unsigned char Lead = static_cast<unsigned char>(Text[At]);
  size_t Length = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
  char32_t Least = Length == 4 ? 0x10000 : Length == 3 ? 0x800 : 0x80;
  // Leads below 0xC2 are ASCII, stray continuation bytes, or C0 and C1, which could only begin
  // overlong forms; leads above 0xF4 would pass U+10FFFF. The remaining length is checked here,
  // before the loop reads the continuation bytes.
  if (Lead < 0xC2 || Lead > 0xF4 || Text.size() - At < Length) {
    return 0;
  }
  // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
  // four.
  char32_t Value = Lead & (0x7F >> Length);
  for (size_t Index = 1; Index < Length; Index++) {
    unsigned char Byte = static_cast<unsigned char>(Text[At + Index]);
    if ((Byte & 0xC0) != 0x80) {
      return 0;
    }
    Value = Value << 6 | (Byte & 0x3F);
  }
  // The lead alone does not rule out all bad forms: E0 80 80 decodes to 0, below the 0x800 a
  // three-byte form must reach, and ED A0 80 decodes to the surrogate 0xD800.
  if (Value < Least || Value > 0x10FFFF || (Value >= 0xD800 && Value < 0xE000)) {
    return 0;
  }
  *Code = Value;
  return Length;
}

// 8-bit text (paths, messages) as ASCII JSON. UTF-8 characters become \u
// escapes; a byte that is not part of one becomes U+DC80-U+DCFF, as Python's
// os.fsdecode shows such bytes, so os.fsencode gives the bytes back.
std::string JsonString(const std::string &Text) {
  std::string Out = "\"";
  // The loop header does not advance At; each branch adds the number of bytes it consumed.
  for (size_t At = 0; At < Text.size();) {
    unsigned char Byte = static_cast<unsigned char>(Text[At]);
    char32_t Code = 0;
    size_t Length = 0;
    if (Byte == '"' || Byte == '\\') {
      Out += '\\';
      Out += static_cast<char>(Byte);
      At++;
    } else if (Byte >= 0x20 && Byte < 0x7F) {
      Out += static_cast<char>(Byte);
      At++;
    } else if (Byte < 0x80) {
      AppendEscape(Out, Byte);
      At++;
    } else if ((Length = Utf8Sequence(Text, At, &Code)) == 0) {
      // Only one byte is given up here, so the next one is tried as the start of a new sequence.
      // Byte is at least 0x80 at this point.
      AppendEscape(Out, 0xDC00 + Byte);
      At++;
    } else {
      if (Code >= 0x10000) {
        // JSON escapes hold 16 bits, so larger code points need a surrogate pair. U+1F600 leaves
        // 0xF600 after the subtraction: the top bits 0x3D give D83D, the low ten bits 0x200 give
        // DE00.
        AppendEscape(Out, 0xD800 + ((Code - 0x10000) >> 10));
        AppendEscape(Out, 0xDC00 + ((Code - 0x10000) & 0x3FF));
      } else {
        AppendEscape(Out, Code);
      }
      At += Length;
    }
  }
  return Out + "\"";
}

// For people: the characters the screen shows, as UTF-8 made harmless on a
// terminal like every outside text.
std::string Shown(const std::u16string &Text) {
  std::string Out;
  for (char16_t Char : Text) {
    AppendUtf8(Out, Char);
  }
  return "\"" + host::TerminalText(Out) + "\"";
}

// FindPeImages admits only 0x10B and 0x20B, so whatever is not PE32+ here is PE32.
const char *MagicName(uint16_t Magic) { return Magic == 0x20B ? "PE32+" : "PE32"; }

std::string SignatureText(const SignatureFacts &Facts) {
  std::string Table =
      "certificate table at " + Hex(Facts.TableOffset) + " (" + std::to_string(Facts.TableSize) + " bytes)";
  switch (Facts.State) {
    case SignatureState::Unsigned:
      return "  signature:    none (no certificate table); Authenticode hash sha256 " + Facts.ImageDigest + "\n";
    case SignatureState::Malformed:
      return "  signature:    unreadable: " + Facts.Problem + "\n";
    case SignatureState::Signed:
      break;
  }
  std::string Out = "  signature:    Authenticode, " + Table + "\n";
  Out += "  signer:       " +
         (Facts.Subject.empty() ? std::string("(no signer certificate)") : host::TerminalText(Facts.Subject)) + "\n";
  Out += "  issuer:       " +
         (Facts.Issuer.empty() ? std::string("(no signer certificate)") : host::TerminalText(Facts.Issuer)) + "\n";
  Out += "  digest:       " + Facts.DigestAlgorithm + " " + Facts.SignedDigest + "\n";
  Out += std::string("  image hash:   ") +
         (Facts.ImageDigest.empty() ? "(algorithm not known here)" : Facts.ImageDigest) +
         (Facts.DigestMatches ? ", matches the signed digest" : ", does NOT match the signed digest") +
         (Facts.BytesAfterTable != 0
              ? "; " + std::to_string(Facts.BytesAfterTable) + " bytes after the certificate table are not hashed"
              : "") +
         "\n";
  Out += std::string("  signed by:    ") +
         (Facts.SignatureVerifies ? "the signer's key: the signature checks out (the certificate chain is not examined)"
                                  : "NOT the signer's key: the signature does not check out") +
         "\n";
  return Out;
}

// Without a default label, compilers that check switches over enums can point out an enumerator
// added later. The last return serves values outside the enum.
const char *StateName(SignatureState State) {
  switch (State) {
    case SignatureState::Unsigned:
      return "unsigned";
    case SignatureState::Signed:
      return "signed";
    case SignatureState::Malformed:
      return "malformed";
  }
  return "malformed";
}

// Returns finished JSON, quotes included, so callers must not quote it again.
std::string OrNull(const std::string &Text) { return Text.empty() ? "null" : JsonString(Text); }

std::string SignatureJson(const SignatureFacts &Facts) {
  bool Table = Facts.State != SignatureState::Unsigned && Facts.TableSize + Facts.TableOffset != 0;
  std::string Out = std::string("{\"state\": \"") + StateName(Facts.State) + "\"";
  Out += ", \"certificateTable\": " + (Table ? "{\"offset\": " + std::to_string(Facts.TableOffset) +
                                                   ", \"size\": " + std::to_string(Facts.TableSize) + "}"
                                             : std::string("null"));
  Out += ", \"problem\": " + OrNull(Facts.Problem);
  Out += ", \"subject\": " + OrNull(Facts.Subject) + ", \"issuer\": " + OrNull(Facts.Issuer);
  Out += ", \"digestAlgorithm\": " +
         (Facts.State == SignatureState::Unsigned ? JsonString(std::string("sha256")) : OrNull(Facts.DigestAlgorithm));
  Out += ", \"signedDigest\": " + OrNull(Facts.SignedDigest) + ", \"imageDigest\": " + OrNull(Facts.ImageDigest);
  Out += ", \"bytesAfterTable\": " +
         (Facts.State == SignatureState::Signed ? std::to_string(Facts.BytesAfterTable) : std::string("null"));
  Out += std::string(", \"digestMatches\": ") +
         (Facts.State == SignatureState::Signed ? (Facts.DigestMatches ? "true" : "false") : "null");
  Out += std::string(", \"signatureVerifies\": ") +
         (Facts.State == SignatureState::Signed ? (Facts.SignatureVerifies ? "true" : "false") : "null");
  return Out + "}";
}

}  // namespace

std::string ReportText(const std::string &Path, const UpdateReport &Report) {
  std::string Out =
      host::TerminalText(Path) + ": " + (Report.Accepted ? "accepted" : "refused") + " by the update screen\n";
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
    Out += SignatureText(*Report.Signature);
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
  // The object is put together by hand: each later member brings its own leading comma, and text
  // from the file or the caller has to go through JsonString to stay valid JSON.
  std::string Out = "{\"file\": " + JsonString(Path) + ", \"fileSize\": " + std::to_string(Report.FileSize) +
                    ", \"accepted\": " + (Report.Accepted ? "true" : "false");
  if (Report.Accepted) {
    Out += ", \"image\": {\"offset\": " + std::to_string(Report.ImageOffset) +
           ", \"size\": " + std::to_string(Report.ImageSize) + "}";
  } else {
    // Keys stay present with null when there is nothing to tell, so scripts find the same
    // top-level members in accepted and refused reports.
    Out += ", \"image\": null";
  }
  if (Report.Identity) {
    Out += ", \"identity\": {\"productName\": " + JsonString(Report.Identity->ProductName) +
           ", \"biosVersion\": " + JsonString(Report.Identity->BiosVersion) +
           ", \"bvdtOffset\": " + std::to_string(*Report.BvdtOffset) + "}";
  } else {
    Out += ", \"identity\": null";
  }
  Out += ", \"signature\": " + (Report.Signature ? SignatureJson(*Report.Signature) : std::string("null"));
  Out += ", \"images\": [";
  for (size_t Index = 0; Index < Report.Images.size(); Index++) {
    const PeImageInfo &Image = Report.Images[Index];
    // The separator precedes every element but the first, so an empty list gives plain brackets.
    // The std::string starts the concatenation, as two character pointers cannot be added.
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
