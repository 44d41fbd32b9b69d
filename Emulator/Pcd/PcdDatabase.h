// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's dynamic PCD database, served through both PCD_PROTOCOL
// (default token space) and EFI_PCD_PROTOCOL (by token-space GUID). Entries
// are byte strings of a fixed size (1, 2, 4, 8 for numbers; any for
// pointers); GetNextToken walks a space in the order its tokens were first
// set, which need not ascend (OVMF lists the tokens of its space
// A1AFF049-FDEB-442A-B320-13AB4CB72BBC as 0x30005, 0x30004, 0x30006), and
// answers EFI_NOT_FOUND from the last token of a space, as from an absent one,
// but with the token set to 0 where an absent one is left as it was
// (measured on Debian's OVMF: GetNextToken(58) of its default space of 55
// tokens, and GetNextToken(0x30006) of that space). Every call
// of a protocol member is logged. The protocol tables carry no context: their
// members serve the database the current platform had installed last.
//
// A real PCD database does not check what it is asked for (on OVMF a read of
// an absent token gives an unrelated value, GetSize in an absent token space
// never returns), so a get, size or set of an entry the database does not
// hold ends the run with a message, unless a test chooses AnswerZero. Every
// such access is recorded. GetNextToken in a space the database does not
// have, or that holds no token, answers EFI_NOT_FOUND, as OVMF does for a
// space it does not have.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/Guid.h"
#include "Core/Platform.h"
#include "Core/RecordLog.h"
#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Uefi/UefiTables.h"

namespace emu {

struct PcdCall {
  std::string Member;  // e.g. "Get64Ex" or "Pi.Get64"
  bool HasGuid;
  EFI_GUID Guid;
  UINTN Token;
};

enum class AbsentEntryPolicy { Abort, AnswerZero };

// How GetNextToken answers, in every token space: as OVMF does (EFI_NOT_FOUND
// from the last token); with EFI_SUCCESS and 0 from the last token, as the PI
// text for the member reads; with EFI_UNSUPPORTED for every question (a
// database that holds its entries but cannot list them); going round (the
// last token of a space is followed by its first again); or without end (the
// last token and every number above it are followed by the next number,
// which the database does not hold).
enum class Enumeration { Lists, EndsWithZero, Fails, Cycles, Endless };

class PcdDatabase {
 public:
  PcdDatabase();
  ~PcdDatabase();
  PcdDatabase(const PcdDatabase &) = delete;
  PcdDatabase &operator=(const PcdDatabase &) = delete;

  // Installs both protocols on one new handle of Machine, which the database
  // then serves.
  EFI_STATUS Install(Platform &Machine);

  // The default token space of PCD_PROTOCOL.
  static const EFI_GUID kDefaultSpace;

  void SetNumber(const EFI_GUID &Space, UINTN Token, uint64_t Value, UINTN Size);
  void SetBytes(const EFI_GUID &Space, UINTN Token, const std::vector<uint8_t> &Bytes);
  void Remove(const EFI_GUID &Space, UINTN Token);
  void ClearSpace(const EFI_GUID &Space);
  bool Has(const EFI_GUID &Space, UINTN Token) const;
  uint64_t Number(const EFI_GUID &Space, UINTN Token) const;
  std::vector<uint8_t> Bytes(const EFI_GUID &Space, UINTN Token) const;
  // In the order GetNextToken lists them.
  std::vector<UINTN> Tokens(const EFI_GUID &Space) const;
  // Every token space ever filled, in that order.
  const std::vector<EFI_GUID> &Spaces() const { return mSpaceOrder; }

  const std::vector<PcdCall> &Calls() const { return mCalls; }
  size_t CallCount(const std::string &Member) const;
  void ClearCalls() {
    mCalls.clear();
    mNextTokenCalls = 0;
  }

  void SetAbsentEntryPolicy(AbsentEntryPolicy Policy) { mAbsentPolicy = Policy; }
  void SetEnumeration(Enumeration Kind) { mEnumeration = Kind; }
  // A walk that never ends ends the run instead: after this many GetNextToken
  // calls with no change to the entries and no ClearCalls between them.
  static constexpr size_t kMaxNextTokenCalls = 1000000;
  const std::vector<PcdCall> &AbsentAccesses() const { return mAbsentAccesses; }

  PCD_PROTOCOL *Protocol() { return &mPcd; }
  EFI_PCD_PROTOCOL *PiProtocol() { return &mPiPcd; }

  // Member implementations shared by both tables.
  void Log(const char *Member, const EFI_GUID *Space, UINTN Token);
  uint64_t GetNumber(const EFI_GUID *Space, UINTN Token);
  VOID *GetPointer(const EFI_GUID *Space, UINTN Token);
  UINTN GetSize(const EFI_GUID *Space, UINTN Token);
  EFI_STATUS SetNumberChecked(const EFI_GUID *Space, UINTN Token, uint64_t Value, UINTN Size);
  EFI_STATUS SetPointer(const EFI_GUID *Space, UINTN Token, UINTN *Size, const VOID *Buffer);
  EFI_STATUS NextToken(const EFI_GUID *Space, UINTN *Token);
  EFI_STATUS NextTokenSpace(const EFI_GUID **Space);

 private:
  struct Entry {
    std::vector<uint8_t> Bytes;
    bool IsPointer = false;
  };
  struct Space {
    std::map<UINTN, Entry> Entries;
    std::vector<UINTN> Order;  // listing order: first set first
  };
  Entry &Define(const EFI_GUID &Guid, UINTN Token);
  Entry *Find(const EFI_GUID *Guid, UINTN Token);
  Entry *FindForAccess(const EFI_GUID *Guid, UINTN Token);
  // The injected failure of the call being served (once).
  EFI_STATUS TakeFault();

  std::map<EFI_GUID, Space, GuidLess> mSpaces;
  std::vector<EFI_GUID> mSpaceOrder;
  RecordLog<PcdCall> mCalls;
  RecordLog<PcdCall> mAbsentAccesses;
  AbsentEntryPolicy mAbsentPolicy = AbsentEntryPolicy::Abort;
  Enumeration mEnumeration = Enumeration::Lists;
  size_t mNextTokenCalls = 0;
  EFI_STATUS mFault = EFI_SUCCESS;
  PCD_PROTOCOL mPcd;
  EFI_PCD_PROTOCOL mPiPcd;
  PeerLink<PcdDatabase> mLink;
};

}  // namespace emu
