// SPDX-License-Identifier: BSD-2-Clause-Patent
// Authenticode facts of a PE image. The PE side (which bytes the hash covers)
// is ours; PKCS#7, names and digests are OpenSSL's.
#include "Signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "HexText.h"

namespace {

using host::Hex;

// Reads byte by byte, low byte first, so table entries need no alignment. Callers must have
// checked that the bytes lie inside the image.
uint16_t Load16(const uint8_t *P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Load32(const uint8_t *P) { return Load16(P) | static_cast<uint32_t>(Load16(P + 2)) << 16; }

constexpr size_t kLfanewOffset = 0x3C;
constexpr size_t kCoffHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr size_t kChecksumOffset = 64;  // in the optional header, PE32 and PE32+ alike
constexpr size_t kSizeOfHeadersOffset = 60;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDirectoryEntrySize = 8;
constexpr uint32_t kCertificateDirectory = 4;
constexpr size_t kWinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
constexpr uint16_t kWinCertificateRevision = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr const char *kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

// The signed digest and the computed one both come through here, so ReadSignature can compare them
// as strings.
std::string HexBytes(const unsigned char *Bytes, size_t Length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text;
  for (size_t Index = 0; Index < Length; Index++) {
    Text += kDigits[Bytes[Index] >> 4];
    Text += kDigits[Bytes[Index] & 15];
  }
  return Text;
}

// The constant false lets a caller record the reason and leave in one return statement.
bool Fail(std::string *Problem, const std::string &Text) {
  *Problem = Text;
  return false;
}

// Taking the free function as a template argument keeps the deleter without state, so no function
// pointer has to be passed when a smart pointer is made. unique_ptr does not call it for null.
template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *P) const { Free(P); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG, X509_SIG_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ObjPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

// Frees the elements together with the stack, since parsing the sequence allocated them.
void FreeSequence(STACK_OF(ASN1_TYPE) * Items) { sk_ASN1_TYPE_pop_free(Items, ASN1_TYPE_free); }
void FreeSigners(STACK_OF(X509) * Signers) { sk_X509_free(Signers); }  // the certificates belong to the PKCS7
using SequencePtr = std::unique_ptr<STACK_OF(ASN1_TYPE), Deleter<STACK_OF(ASN1_TYPE), FreeSequence>>;
using SignersPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeSigners>>;

std::string NameText(const X509_NAME *Name) {
  BioPtr Out(BIO_new(BIO_s_mem()));
  // One line, most significant part first; bytes above 0x7F come escaped.
  if (!Out || X509_NAME_print_ex(Out.get(), Name, 0, XN_FLAG_ONELINE) < 0) {
    return "";
  }
  char *Text = nullptr;
  // Text points into the BIO's own memory, so the characters must be copied out before Out is
  // destroyed.
  long Length = BIO_get_mem_data(Out.get(), &Text);
  return Length > 0 ? std::string(Text, static_cast<size_t>(Length)) : "";
}

std::string ObjectName(const ASN1_OBJECT *Object) {
  // An algorithm OpenSSL knows gives its long name, such as sha256; any other gives its dotted
  // number, so the report can still identify it.
  int Nid = OBJ_obj2nid(Object);
  if (Nid != NID_undef) {
    return OBJ_nid2ln(Nid);
  }
  char Text[80];
  OBJ_obj2txt(Text, sizeof(Text), Object, 1);
  return Text;
}

// The DigestInfo of an Authenticode signature's content: the second member of
// the indirect-data sequence.
bool SignedDigest(PKCS7 *Signature, const X509_ALGOR **Algorithm, const ASN1_OCTET_STRING **Digest, SigPtr *Holder,
                  std::string *Problem) {
  // The null tests matter beyond this function: SignatureChecksOut follows the same pointers
  // without testing them, and so may run only after this has succeeded.
  if (!PKCS7_type_is_signed(Signature) || Signature->d.sign == nullptr || Signature->d.sign->contents == nullptr) {
    return Fail(Problem, "the signature is not PKCS#7 signed data");
  }
  PKCS7 *Content = Signature->d.sign->contents;
  // Indirect data is not one of PKCS#7's built-in content types, so OpenSSL leaves it as a generic
  // ASN.1 value in d.other, and its type has to be compared by object identifier.
  ObjPtr Indirect(OBJ_txt2obj(kIndirectDataOid, 1));
  if (Content->type == nullptr || !Indirect || OBJ_cmp(Content->type, Indirect.get()) != 0 ||
      Content->d.other == nullptr || Content->d.other->type != V_ASN1_SEQUENCE) {
    return Fail(Problem, "the signed content is not Authenticode indirect data");
  }
  // For a generic sequence this string holds the whole encoding, tag and length included, which is
  // what the parser below expects.
  const ASN1_STRING *Der = Content->d.other->value.sequence;
  const unsigned char *Read = ASN1_STRING_get0_data(Der);
  // The parser advances Read, so it is a separate pointer and is set again before the second
  // parse.
  SequencePtr Items(d2i_ASN1_SEQUENCE_ANY(nullptr, &Read, ASN1_STRING_length(Der)));
  if (!Items || sk_ASN1_TYPE_num(Items.get()) < 2 || sk_ASN1_TYPE_value(Items.get(), 1)->type != V_ASN1_SEQUENCE) {
    return Fail(Problem, "the indirect data holds no digest");
  }
  const ASN1_STRING *Info = sk_ASN1_TYPE_value(Items.get(), 1)->value.sequence;
  Read = ASN1_STRING_get0_data(Info);
  // A DigestInfo has the same shape as X509_SIG, an algorithm identifier followed by an octet
  // string, so OpenSSL's reader for that type serves here.
  Holder->reset(d2i_X509_SIG(nullptr, &Read, ASN1_STRING_length(Info)));
  if (!*Holder) {
    return Fail(Problem, "the indirect data's digest cannot be read");
  }
  // Algorithm and Digest point into the object Holder owns; the caller must keep Holder alive
  // while using them.
  X509_SIG_get0(Holder->get(), Algorithm, Digest);
  return true;
}

// Whether the signer's signature over the indirect data checks out with the
// signer certificate's key. Authenticode signs the content's value, without
// the sequence's own tag and length. Nothing is said of the certificate chain.
bool SignatureChecksOut(PKCS7 *Signature, X509 *Signer) {
  const ASN1_STRING *Der = Signature->d.sign->contents->d.other->value.sequence;
  const unsigned char *Value = ASN1_STRING_get0_data(Der);
  long Length = 0;
  int Tag = 0;
  int Class = 0;
  // ASN1_get_object moves Value past the tag and length and flags errors with 0x80. A sequence
  // starting 30 3A leaves Value two bytes further on and Length at 58. The second test keeps that
  // length inside the string.
  if ((ASN1_get_object(&Value, &Length, &Tag, &Class, ASN1_STRING_length(Der)) & 0x80) != 0 ||
      Value + Length > ASN1_STRING_get0_data(Der) + ASN1_STRING_length(Der)) {
    return false;
  }
  STACK_OF(PKCS7_SIGNER_INFO) *Infos = PKCS7_get_signer_info(Signature);
  if (Infos == nullptr || sk_PKCS7_SIGNER_INFO_num(Infos) < 1) {
    return false;
  }
  // The memory BIO reads Value in place, so Signature has to outlive it.
  BIO *In = BIO_new_mem_buf(Value, static_cast<int>(Length));
  BIO *Chain = In != nullptr ? PKCS7_dataInit(Signature, In) : nullptr;
  if (Chain == nullptr) {
    // When PKCS7_dataInit fails, In is still owned here and must be freed; BIO_free accepts null,
    // which covers a failed allocation.
    BIO_free(In);
    return false;
  }
  BioPtr Owner(Chain);  // the digests pushed on top of In, and In
  char Buffer[4096];
  // Reading pulls the content through the digest filters in the chain; the bytes themselves are
  // not needed. Without this loop the verification would see the digest of no data.
  while (BIO_read(Chain, Buffer, sizeof(Buffer)) > 0) {
  }
  // Only 1 means success, as errors come back as zero or negative values. Signer must be the
  // certificate for signer entry 0; the caller passes the first one found.
  bool Verified = PKCS7_signatureVerify(Chain, Signature, sk_PKCS7_SIGNER_INFO_value(Infos, 0), Signer) == 1;
  // Failed checks leave entries in OpenSSL's per-thread error queue, which would otherwise show up
  // in later, unrelated error queries.
  ERR_clear_error();
  return Verified;
}

// The digest of Ranges, then of Padding zero bytes. With Split, also the
// digest of all ranges but the last.
bool Hash(const EVP_MD *Md, const uint8_t *Image, const std::vector<HashedRange> &Ranges, size_t Padding,
          std::string *Hex, std::string *Split = nullptr) {
  MdCtxPtr Context(EVP_MD_CTX_new());
  if (!Context || EVP_DigestInit_ex(Context.get(), Md, nullptr) != 1) {
    return false;
  }
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned Length = 0;
  for (size_t Index = 0; Index < Ranges.size(); Index++) {
    if (Split != nullptr && Index + 1 == Ranges.size()) {
      MdCtxPtr Before(EVP_MD_CTX_new());
      if (!Before || EVP_MD_CTX_copy_ex(Before.get(), Context.get()) != 1 ||
          EVP_DigestFinal_ex(Before.get(), Digest, &Length) != 1) {
        return false;
      }
      *Split = HexBytes(Digest, Length);
    }
    const HashedRange &Range = Ranges[Index];
    if (Range.Length != 0 && EVP_DigestUpdate(Context.get(), Image + Range.Offset, Range.Length) != 1) {
      return false;
    }
  }
  static const uint8_t kZeros[8] = {};
  if (Padding > sizeof(kZeros) || (Padding != 0 && EVP_DigestUpdate(Context.get(), kZeros, Padding) != 1) ||
      EVP_DigestFinal_ex(Context.get(), Digest, &Length) != 1) {
    return false;
  }
  *Hex = HexBytes(Digest, Length);
  return true;
}

// Reads the certificate table's first entry as a PKCS#7 signature.
void ReadSignature(const uint8_t *Image, const AuthenticodeLayout &Layout, SignatureFacts *Facts) {
  const uint8_t *Table = Image + Layout.TableOffset;
  uint32_t Length = Load32(Table);
  uint16_t Revision = Load16(Table + 4);
  uint16_t Type = Load16(Table + 6);
  if (Length < kWinCertificateHeader || Length > Layout.TableSize) {
    Facts->State = SignatureState::Malformed;
    Facts->Problem = "the certificate table's first entry claims " + std::to_string(Length) +
                     " bytes; the table holds " + std::to_string(Layout.TableSize);
    return;
  }
  if (Revision != kWinCertificateRevision || Type != kWinCertTypePkcsSignedData) {
    Facts->State = SignatureState::Malformed;
    Facts->Problem = "the certificate table's first entry is not a PKCS#7 signature (revision " + Hex(Revision) +
                     ", type " + Hex(Type) + ")";
    return;
  }
  const unsigned char *Read = Table + kWinCertificateHeader;
  Pkcs7Ptr Signature(d2i_PKCS7(nullptr, &Read, static_cast<long>(Length - kWinCertificateHeader)));
  if (!Signature) {
    Facts->State = SignatureState::Malformed;
    Facts->Problem = "the certificate table's first entry cannot be read as PKCS#7";
    return;
  }
  const X509_ALGOR *Algorithm = nullptr;
  const ASN1_OCTET_STRING *Digest = nullptr;
  SigPtr Holder;
  if (!SignedDigest(Signature.get(), &Algorithm, &Digest, &Holder, &Facts->Problem)) {
    Facts->State = SignatureState::Malformed;
    return;
  }
  Facts->State = SignatureState::Signed;
  const ASN1_OBJECT *Oid = nullptr;
  X509_ALGOR_get0(&Oid, nullptr, nullptr, Algorithm);
  Facts->DigestAlgorithm = ObjectName(Oid);
  Facts->SignedDigest = HexBytes(ASN1_STRING_get0_data(Digest), static_cast<size_t>(ASN1_STRING_length(Digest)));
  SignersPtr Signers(PKCS7_get0_signers(Signature.get(), nullptr, 0));
  if (Signers && sk_X509_num(Signers.get()) > 0) {
    X509 *Signer = sk_X509_value(Signers.get(), 0);
    Facts->Subject = NameText(X509_get_subject_name(Signer));
    Facts->Issuer = NameText(X509_get_issuer_name(Signer));
    Facts->SignatureVerifies = SignatureChecksOut(Signature.get(), Signer);
  }
  // What follows the sections is hashed up to the image's size less the
  // table's, as signing tools verify: bytes after the table make the digest
  // differ. The hash up to the table tells whether they are all that changed.
  const EVP_MD *Md = EVP_get_digestbyobj(Oid);
  std::vector<HashedRange> Ranges = Layout.Hashed;
  Ranges.push_back({Layout.CoveredEnd, static_cast<size_t>(Layout.TableOffset) - Layout.CoveredEnd});
  Ranges.push_back({static_cast<size_t>(Layout.TableOffset), Facts->BytesAfterTable});
  std::string BeforeTable;
  if (Md != nullptr && Hash(Md, Image, Ranges, 0, &Facts->ImageDigest, &BeforeTable)) {
    Facts->DigestMatches = Facts->ImageDigest == Facts->SignedDigest;
    Facts->SignedPartMatches = BeforeTable == Facts->SignedDigest;
  }
}

}  // namespace

bool LayOutAuthenticode(const uint8_t *Image, size_t Size, AuthenticodeLayout *Layout, std::string *Problem) {
  if (Size < kLfanewOffset + 4) {
    return Fail(Problem, "the image is too short for its DOS header");
  }
  uint64_t Pe = Load32(Image + kLfanewOffset);
  if (Pe + kCoffHeaderSize > Size) {
    return Fail(Problem, "the PE header at " + Hex(Pe) + " reaches past the end of the image");
  }
  uint16_t Sections = Load16(Image + Pe + 6);
  uint64_t Optional = Pe + kCoffHeaderSize;
  uint64_t OptionalSize = Load16(Image + Pe + 20);
  if (Optional + OptionalSize > Size) {
    return Fail(Problem, "the optional header reaches past the end of the image");
  }
  bool Plus = OptionalSize >= 2 && Load16(Image + Optional) == 0x20B;
  uint64_t CountOffset = Plus ? 108 : 92;
  uint64_t Directories = Plus ? 112 : 96;
  if (OptionalSize < Directories) {
    return Fail(Problem, "the optional header is too short for its data directories");
  }
  uint32_t Count = Load32(Image + Optional + CountOffset);
  uint64_t Checksum = Optional + kChecksumOffset;
  uint64_t Entry = Optional + Directories + kCertificateDirectory * kDirectoryEntrySize;
  Layout->HasTableEntry = Count > kCertificateDirectory && Entry + kDirectoryEntrySize <= Optional + OptionalSize;
  uint64_t SectionTable = Optional + OptionalSize;
  uint64_t SectionTableEnd = SectionTable + uint64_t(Sections) * kSectionHeaderSize;
  if (SectionTableEnd > Size) {
    return Fail(Problem, "the section table reaches past the end of the image");
  }
  uint64_t HeadersEnd = Load32(Image + Optional + kSizeOfHeadersOffset);
  if (HeadersEnd > Size) {
    return Fail(Problem, "the headers' size " + Hex(HeadersEnd) + " reaches past the end of the image");
  }
  // Headers that leave out the section table leave it unhashed, and signing
  // tools then disagree on the hash.
  if (HeadersEnd < SectionTableEnd) {
    return Fail(Problem, "the headers' size " + Hex(HeadersEnd) + " stops short of the section table's end at " +
                             Hex(SectionTableEnd));
  }
  Layout->Hashed.clear();
  Layout->Hashed.push_back({0, static_cast<size_t>(Checksum)});
  if (Layout->HasTableEntry) {
    Layout->TableOffset = Load32(Image + Entry);
    Layout->TableSize = Load32(Image + Entry + 4);
    Layout->Hashed.push_back({static_cast<size_t>(Checksum + 4), static_cast<size_t>(Entry - Checksum - 4)});
    Layout->Hashed.push_back({static_cast<size_t>(Entry + kDirectoryEntrySize),
                              static_cast<size_t>(HeadersEnd - Entry - kDirectoryEntrySize)});
  } else {
    Layout->Hashed.push_back({static_cast<size_t>(Checksum + 4), static_cast<size_t>(HeadersEnd - Checksum - 4)});
  }
  std::vector<HashedRange> Raw;
  uint64_t RawTotal = 0;
  for (uint16_t Index = 0; Index < Sections; Index++) {
    const uint8_t *Header = Image + SectionTable + Index * kSectionHeaderSize;
    uint64_t RawSize = Load32(Header + 16);
    uint64_t RawPointer = Load32(Header + 20);
    if (RawSize == 0) {
      continue;
    }
    if (RawPointer + RawSize > Size) {
      return Fail(Problem, "section " + std::to_string(Index + 1) + "'s data (" + std::to_string(RawSize) +
                               " bytes at " + Hex(RawPointer) + ") reach past the end of the image");
    }
    // Overlapping sections are each hashed in full; beyond the image's size
    // that would cost more than reading the image.
    RawTotal += RawSize;
    if (RawTotal > Size) {
      return Fail(Problem, "the sections' data overlap: the first " + std::to_string(Index + 1) + " sections hold " +
                               std::to_string(RawTotal) + " bytes, more than the image's " + std::to_string(Size));
    }
    Raw.push_back({static_cast<size_t>(RawPointer), static_cast<size_t>(RawSize)});
  }
  std::stable_sort(Raw.begin(), Raw.end(),
                   [](const HashedRange &A, const HashedRange &B) { return A.Offset < B.Offset; });
  Layout->CoveredEnd = static_cast<size_t>(HeadersEnd);
  for (const HashedRange &Range : Raw) {
    Layout->Hashed.push_back(Range);
    Layout->CoveredEnd = std::max(Layout->CoveredEnd, Range.Offset + Range.Length);
  }
  return true;
}

SignatureFacts ExamineSignature(const uint8_t *Image, size_t Size) {
  SignatureFacts Facts;
  AuthenticodeLayout Layout;
  if (!LayOutAuthenticode(Image, Size, &Layout, &Facts.Problem)) {
    Facts.State = SignatureState::Malformed;
    return Facts;
  }
  if (!Layout.HasTableEntry || (Layout.TableOffset == 0 && Layout.TableSize == 0)) {
    // A signer pads the image with zeros to a multiple of 8 bytes before it
    // appends the table, and hashes the padding.
    std::vector<HashedRange> Ranges = Layout.Hashed;
    Ranges.push_back({Layout.CoveredEnd, Size - Layout.CoveredEnd});
    Hash(EVP_sha256(), Image, Ranges, (8 - Size % 8) % 8, &Facts.ImageDigest);
    return Facts;
  }
  Facts.TableOffset = static_cast<size_t>(Layout.TableOffset);
  Facts.TableSize = static_cast<size_t>(Layout.TableSize);
  Facts.State = SignatureState::Malformed;
  if (Layout.TableOffset + Layout.TableSize > Size) {
    Facts.Problem = "the certificate table (" + std::to_string(Layout.TableSize) + " bytes at " +
                    Hex(Layout.TableOffset) + ") reaches past the end of the image (" + std::to_string(Size) +
                    " bytes)";
  } else if (Layout.TableOffset < Layout.CoveredEnd) {
    Facts.Problem = "the certificate table at " + Hex(Layout.TableOffset) +
                    " lies inside the image's headers or sections (they end at " + Hex(Layout.CoveredEnd) + ")";
  } else if (Layout.TableSize < kWinCertificateHeader) {
    Facts.Problem = "the certificate table holds " + std::to_string(Layout.TableSize) + " bytes, too few for an entry";
  } else {
    Facts.BytesAfterTable = Size - static_cast<size_t>(Layout.TableOffset + Layout.TableSize);
    ReadSignature(Image, Layout, &Facts);
  }
  return Facts;
}
