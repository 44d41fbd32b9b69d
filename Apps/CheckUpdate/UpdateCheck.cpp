// SPDX-License-Identifier: BSD-2-Clause-Patent
// The checks behind check-update.
#include "UpdateCheck.h"

#include "Bvdt.h"
#include "HexText.h"
#include "UpdateFile/UpdateFile.h"

namespace {

using host::Hex;

// The screen reads at most this many characters of each text.
constexpr size_t kShownCharacters = UPDATE_IDENTITY_CHARACTERS - 1;
// A well-formed table's room for each text, terminator excluded.
constexpr size_t kVersionField = BvdtProductNameOffset - BvdtBiosVersionOffset - 1;
// Both sizes are gaps between neighbouring offsets, so they hold only while the table keeps BIOS
// version, product name and CCB version in that order. In another order the unsigned result would
// wrap to a huge number and the overflow warning would stop appearing.
constexpr size_t kProductField = BvdtCcbVersionOffset - BvdtProductNameOffset - 1;

// Where the update-file unit finds a table in Data; nothing when there is none.
std::optional<size_t> BvdtIn(const uint8_t *Data, size_t Size) {
  UPDATE_IDENTITY Identity;
  if (GetUpdateIdentity(Data, Size, &Identity) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return Identity.BvdtOffset;
}

// Warnings keep the order in which the checks ran. Code is also read back inside this program:
// CheckUpdate looks for "image-truncated", so that text must stay the same in both places.
void Warn(UpdateReport &Report, const char *Code, const std::string &Message) {
  Report.Warnings.push_back({Code, Message});
}

// Facts of one text of the update's table, read as the screen reads it.
void CheckText(UpdateReport &Report, const uint8_t *Image, size_t Size, size_t Offset, const char *Name, size_t Field) {
  std::string What = std::string("the ") + Name + " text";
  // The signature can sit so near the end that a fixed offset from it leaves the image. Without
  // this return the loop below would not run, and the text would also be reported as unterminated
  // with 0 characters.
  if (Offset >= Size) {
    Warn(Report, "bvdt-text-missing", What + " would start past the end of the file; the screen shows it empty");
    return;
  }
  size_t Length = 0;
  bool Terminated = false;
  bool NotAscii = false;
  bool Control = false;
  // The scan is bounded by the image and not by the field, so that an overlong text gets its true
  // length. The byte flags therefore also cover characters the screen cuts off.
  for (size_t At = Offset; At < Size; At++, Length++) {
    uint8_t Byte = Image[At];
    if (Byte == 0) {
      Terminated = true;
      break;
    }
    NotAscii |= Byte >= 0x80;
    Control |= Byte < 0x20 || Byte == 0x7F;
  }
  if (!Terminated) {
    Warn(Report, "bvdt-text-unterminated",
         What + " runs to the end of the file without a terminator (" + std::to_string(Length) + " characters)");
  }
  // The checks from here on are independent, so one text can earn several warnings. A text of
  // exactly kShownCharacters is not cut and stays quiet.
  if (Length > kShownCharacters) {
    Warn(Report, "bvdt-text-cut",
         What + " has " + std::to_string(Length) + " characters; the screen shows its first " +
             std::to_string(kShownCharacters));
  }
  if (Length > Field) {
    Warn(Report, "bvdt-text-overflows-field",
         What + " is longer than its field of " + std::to_string(Field) + " characters and runs into the next field");
  }
  // The range in the message is what sign extension to 16 bits gives: 0x80 becomes 0xFF80 and 0xFF
  // becomes 0xFFFF.
  if (NotAscii) {
    Warn(Report, "bvdt-text-not-ascii", What + " holds bytes above 0x7F; the screen shows them as U+FF80-U+FFFF");
  }
  if (Control) {
    Warn(Report, "bvdt-text-control", What + " holds control characters, which move the console's cursor");
  }
}

// Needs Accepted and ImageOffset to be final, since it finds the image the screen takes by
// comparing offsets. It runs for refused files too, where the list of images helps to explain the
// refusal.
void CheckImages(UpdateReport &Report) {
  const PeImageInfo *Taken = nullptr;
  for (const PeImageInfo &Image : Report.Images) {
    // ImageOffset is 0 by default, so without the test of Accepted an image at the start of a
    // refused file would count as taken.
    if (Report.Accepted && Image.Offset == Report.ImageOffset) {
      Taken = &Image;
    }
  }
  for (const PeImageInfo &Image : Report.Images) {
    // 11 and 12 are the PE subsystem numbers of EFI boot service drivers and EFI runtime drivers.
    if (Image.Subsystem == 11 || Image.Subsystem == 12) {
      Warn(Report, "efi-driver",
           std::string("an ") + SubsystemName(Image.Subsystem) + " lies at " + Hex(Image.Offset) +
               "; the screen takes only EFI applications (subsystem 10)");
    }
  }
  if (Report.Images.size() > 1) {
    std::string Message = std::to_string(Report.Images.size()) + " PE/COFF images in the file (at";
    for (const PeImageInfo &Image : Report.Images) {
      Message += " " + Hex(Image.Offset);
    }
    Message += Report.Accepted ? "); the screen takes the first EFI application, at " + Hex(Report.ImageOffset)
                               : "); none is an EFI application";
    Warn(Report, "several-images", Message);
  }
  // Machine and truncation matter only for the image that is delivered. Taken stays null for a
  // refused file, and also if the scan listed no image at the accepted offset.
  if (Taken != nullptr) {
    if (Taken->Machine != 0x8664) {
      Warn(Report, "not-x86-64", "the image is built for machine " + Hex(Taken->Machine) + ", not x86-64 (0x8664)");
    }
    if (Taken->Truncated) {
      Warn(Report, "image-truncated", "the image's headers or sections reach past the end of the file");
    }
  }
}

}  // namespace

UpdateReport CheckUpdate(const std::vector<uint8_t> &File) {
  UpdateReport Report;
  Report.FileSize = File.size();
  Report.Images = FindPeImages(File.data(), File.size());

  VOID *Buffer = const_cast<uint8_t *>(File.data());
  UINTN Size = File.size();
  Report.Accepted = !File.empty() && ValidateUpdateImage(&Buffer, &Size) == EFI_SUCCESS;
  if (File.empty()) {
    Warn(Report, "empty-file", "the file is empty");
  }
  if (!Report.Accepted) {
    CheckImages(Report);
    return Report;
  }
  const uint8_t *Image = static_cast<const uint8_t *>(Buffer);
  Report.ImageOffset = static_cast<size_t>(Image - File.data());
  Report.ImageSize = Size;
  if (Report.ImageOffset != 0) {
    Warn(Report, "image-not-at-start",
         "the image starts " + Hex(Report.ImageOffset) +
             " bytes into the file: the screen moves it to the start of the delivered buffer before handing it "
             "over, and the bytes in front of it are not part of the update");
  }
  CheckImages(Report);
  Report.Signature = ExamineSignature(Image, Size);
  bool Truncated = false;
  for (const UpdateWarning &Warning : Report.Warnings) {
    Truncated |= Warning.Code == "image-truncated";
  }
  // A truncated image's hash cannot be had either; its warning says why already.
  if (Report.Signature->State == SignatureState::Malformed && !Truncated) {
    Warn(Report, "signature-malformed", "the image's signature cannot be read: " + Report.Signature->Problem);
  }
  const SignatureFacts &Facts = *Report.Signature;
  size_t Outside = Facts.State == SignatureState::Signed ? Facts.BytesAfterTable : 0;
  if (Outside != 0) {
    Warn(Report, "signature-bytes-outside",
         std::to_string(Outside) + " of the " + std::to_string(Size) +
             " bytes the caller receives lie after the certificate table, outside the signed hash" +
             (Facts.SignedPartMatches ? "; the bytes before them are the image that was signed" : ""));
  }
  if (Facts.State == SignatureState::Signed && !Facts.DigestMatches && !(Outside != 0 && Facts.SignedPartMatches)) {
    Warn(Report, "signature-digest-mismatch",
         Facts.ImageDigest.empty()
             ? "the signature's digest algorithm " + Facts.DigestAlgorithm + " is not known here"
             : "the digest the signature carries is not the image's own: the image changed after it was signed");
  }
  if (Facts.State == SignatureState::Signed && !Facts.SignatureVerifies) {
    Warn(Report, "signature-invalid",
         "the signature does not check out with the signer certificate's key: the signed content was changed, or "
         "the certificate is not the signer's");
  }

  UPDATE_IDENTITY Identity;
  bool HasBvdt = GetUpdateIdentity(Image, Size, &Identity) == EFI_SUCCESS;
  std::optional<size_t> Earlier = BvdtIn(File.data(), File.size());
  if (Earlier && *Earlier < Report.ImageOffset) {
    Warn(Report, "bvdt-before-image",
         "a \"$BVDT$\" at " + Hex(*Earlier) + " lies before the image, where the screen does not look");
  }
  if (!HasBvdt) {
    Warn(Report, "no-bvdt", "the image holds no \"$BVDT$\": the screen shows no product name and no BIOS version");
    return Report;
  }
  size_t Bvdt = Identity.BvdtOffset;
  Report.BvdtOffset = Report.ImageOffset + Bvdt;
  if (std::optional<size_t> Next = BvdtIn(Image + Bvdt + 1, Size - Bvdt - 1)) {
    Warn(Report, "several-bvdt",
         "the image holds more than one \"$BVDT$\" (also at " + Hex(Report.ImageOffset + Bvdt + 1 + *Next) +
             "); the screen shows the first, at " + Hex(*Report.BvdtOffset));
  }
  CheckText(Report, Image, Size, Bvdt + BvdtProductNameOffset, "product name", kProductField);
  CheckText(Report, Image, Size, Bvdt + BvdtBiosVersionOffset, "BIOS version", kVersionField);
  Report.Identity = IdentityAsShown(Identity);
  return Report;
}
