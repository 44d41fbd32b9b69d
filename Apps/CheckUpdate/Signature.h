// SPDX-License-Identifier: BSD-2-Clause-Patent
// What an update image is signed with: its Authenticode certificate table,
// the signer named in it, the digest the signature carries, and whether that
// digest is the image's own. The screen accepts any EFI application; this is
// for the people who prepare the file. Every offset and size the image gives
// is checked against the image before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SignatureState {
  Unsigned,   // no certificate table
  Signed,     // a table holding a PKCS#7 signature that could be read
  Malformed,  // a table or signature that cannot be read as it claims
};

struct SignatureFacts {
  SignatureState State = SignatureState::Unsigned;
  std::string Problem;     // Malformed: what does not hold
  size_t TableOffset = 0;  // the certificate table, in the image
  size_t TableSize = 0;
  std::string Subject;  // the signer's certificate; empty when the signature names none
  std::string Issuer;
  std::string DigestAlgorithm;  // as the signature names it, e.g. "sha256"
  std::string SignedDigest;     // hex
  std::string ImageDigest;      // hex: the image's Authenticode hash with that algorithm (sha256 when unsigned)
  bool DigestMatches = false;
  // Bytes of the image after the certificate table: neither hashed nor signed.
  size_t BytesAfterTable = 0;
  bool SignedPartMatches = false;  // the digest of the image without those bytes matches
  // The signature over the signed content checks out with the signer
  // certificate's key (whether that certificate is to be trusted is not examined).
  bool SignatureVerifies = false;
};

SignatureFacts ExamineSignature(const uint8_t *Image, size_t Size);

// The byte ranges the Authenticode hash covers: the headers without the
// checksum and the certificate-table entry, each section's raw data in file
// order, and (left to the caller, from CoveredEnd) what follows up to the
// certificate table. False with Problem set when the headers or sections do
// not lie inside the image, the headers leave out the section table, or the
// sections' data add up to more than the image.
struct HashedRange {
  size_t Offset;
  size_t Length;
};
struct AuthenticodeLayout {
  bool HasTableEntry = false;  // the optional header has a certificate-table entry
  uint64_t TableOffset = 0;    // as the entry gives them; not yet checked
  uint64_t TableSize = 0;
  std::vector<HashedRange> Hashed;
  size_t CoveredEnd = 0;  // the end of the headers and of the last section's data
};
bool LayOutAuthenticode(const uint8_t *Image, size_t Size, AuthenticodeLayout *Layout, std::string *Problem);
