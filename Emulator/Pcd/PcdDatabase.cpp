// SPDX-License-Identifier: BSD-2-Clause-Patent
// Both PCD protocols over one store of token spaces.
#include "Pcd/PcdDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"

namespace emu {

// Key of the default token space in mSpaces. It also stands in for a null GUID in lookups and in
// the call log, and NextTokenSpace leaves it out of its walk.
const EFI_GUID PcdDatabase::kDefaultSpace = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace members {
namespace {

// The protocol members receive no This pointer, so each one reaches the database through the
// current platform.
PcdDatabase &Db() { return Platform::CurrentPeer<PcdDatabase>("PCD protocol called with no emulated PCD database"); }
const EFI_GUID *Default() { return &PcdDatabase::kDefaultSpace; }

// PCD_PROTOCOL: default-space members, then the Ex members.
VOID EFIAPI SetSku(UINTN) { Db().Log("SetSku", nullptr, 0); }
// The comma operator fixes the order used by all these members: Log first, then the access. Log
// stores the injected fault that the access takes, so swapping them would apply a fault to the
// wrong call. The cast keeps the low bits without checking the entry's width: a 2-byte entry
// holding 0x1234 reads as 0x34.
UINT8 EFIAPI Get8(UINTN T) { return (Db().Log("Get8", nullptr, T), (UINT8)Db().GetNumber(Default(), T)); }
UINT16 EFIAPI Get16(UINTN T) { return (Db().Log("Get16", nullptr, T), (UINT16)Db().GetNumber(Default(), T)); }
UINT32 EFIAPI Get32(UINTN T) { return (Db().Log("Get32", nullptr, T), (UINT32)Db().GetNumber(Default(), T)); }
UINT64 EFIAPI Get64(UINTN T) { return (Db().Log("Get64", nullptr, T), Db().GetNumber(Default(), T)); }
VOID *EFIAPI GetPtr(UINTN T) { return (Db().Log("GetPtr", nullptr, T), Db().GetPointer(Default(), T)); }
// Compares the whole number with 0 before narrowing; a plain cast to BOOLEAN would turn 0x100 into
// FALSE.
BOOLEAN EFIAPI GetBool(UINTN T) {
  return (Db().Log("GetBool", nullptr, T), (BOOLEAN)(Db().GetNumber(Default(), T) != 0));
}
UINTN EFIAPI GetSize(UINTN T) { return (Db().Log("GetSize", nullptr, T), Db().GetSize(Default(), T)); }
// The Ex members pass G on as it is. A null G is not refused: Find takes it as the default space,
// and the log notes that no GUID was given.
UINT8 EFIAPI Get8Ex(const EFI_GUID *G, UINTN T) { return (Db().Log("Get8Ex", G, T), (UINT8)Db().GetNumber(G, T)); }
UINT16 EFIAPI Get16Ex(const EFI_GUID *G, UINTN T) { return (Db().Log("Get16Ex", G, T), (UINT16)Db().GetNumber(G, T)); }
UINT32 EFIAPI Get32Ex(const EFI_GUID *G, UINTN T) { return (Db().Log("Get32Ex", G, T), (UINT32)Db().GetNumber(G, T)); }
UINT64 EFIAPI Get64Ex(const EFI_GUID *G, UINTN T) { return (Db().Log("Get64Ex", G, T), Db().GetNumber(G, T)); }
VOID *EFIAPI GetPtrEx(const EFI_GUID *G, UINTN T) { return (Db().Log("GetPtrEx", G, T), Db().GetPointer(G, T)); }
BOOLEAN EFIAPI GetBoolEx(const EFI_GUID *G, UINTN T) {
  return (Db().Log("GetBoolEx", G, T), (BOOLEAN)(Db().GetNumber(G, T) != 0));
}
UINTN EFIAPI GetSizeEx(const EFI_GUID *G, UINTN T) { return (Db().Log("GetSizeEx", G, T), Db().GetSize(G, T)); }
// The last argument is the width in bytes that the entry must have. SetNumberChecked refuses any
// other, so writes are stricter than reads.
EFI_STATUS EFIAPI Set8(UINTN T, UINT8 V) {
  return (Db().Log("Set8", nullptr, T), Db().SetNumberChecked(Default(), T, V, 1));
}
EFI_STATUS EFIAPI Set16(UINTN T, UINT16 V) {
  return (Db().Log("Set16", nullptr, T), Db().SetNumberChecked(Default(), T, V, 2));
}
EFI_STATUS EFIAPI Set32(UINTN T, UINT32 V) {
  return (Db().Log("Set32", nullptr, T), Db().SetNumberChecked(Default(), T, V, 4));
}
EFI_STATUS EFIAPI Set64(UINTN T, UINT64 V) {
  return (Db().Log("Set64", nullptr, T), Db().SetNumberChecked(Default(), T, V, 8));
}
EFI_STATUS EFIAPI SetPtr(UINTN T, UINTN *S, VOID *B) {
  return (Db().Log("SetPtr", nullptr, T), Db().SetPointer(Default(), T, S, B));
}
// Checked as a 1-byte number, so an entry that Set8 can write is open to SetBool too. V is stored
// as given, not reduced to 0 or 1.
EFI_STATUS EFIAPI SetBool(UINTN T, BOOLEAN V) {
  return (Db().Log("SetBool", nullptr, T), Db().SetNumberChecked(Default(), T, V, 1));
}
EFI_STATUS EFIAPI Set8Ex(const EFI_GUID *G, UINTN T, UINT8 V) {
  return (Db().Log("Set8Ex", G, T), Db().SetNumberChecked(G, T, V, 1));
}
EFI_STATUS EFIAPI Set16Ex(const EFI_GUID *G, UINTN T, UINT16 V) {
  return (Db().Log("Set16Ex", G, T), Db().SetNumberChecked(G, T, V, 2));
}
EFI_STATUS EFIAPI Set32Ex(const EFI_GUID *G, UINTN T, UINT32 V) {
  return (Db().Log("Set32Ex", G, T), Db().SetNumberChecked(G, T, V, 4));
}
EFI_STATUS EFIAPI Set64Ex(const EFI_GUID *G, UINTN T, UINT64 V) {
  return (Db().Log("Set64Ex", G, T), Db().SetNumberChecked(G, T, V, 8));
}
EFI_STATUS EFIAPI SetPtrEx(const EFI_GUID *G, UINTN T, UINTN *S, VOID *B) {
  return (Db().Log("SetPtrEx", G, T), Db().SetPointer(G, T, S, B));
}
EFI_STATUS EFIAPI SetBoolEx(const EFI_GUID *G, UINTN T, BOOLEAN V) {
  return (Db().Log("SetBoolEx", G, T), Db().SetNumberChecked(G, T, V, 1));
}
// No callback is kept; the call is logged and answered EFI_UNSUPPORTED whatever the token.
EFI_STATUS EFIAPI CallbackOnSet(const EFI_GUID *G, UINTN T, PCD_PROTOCOL_CALLBACK) {
  return (Db().Log("CallbackOnSet", G, T), EFI_UNSUPPORTED);
}
EFI_STATUS EFIAPI CancelCallback(const EFI_GUID *G, UINTN T, PCD_PROTOCOL_CALLBACK) {
  return (Db().Log("CancelCallback", G, T), EFI_UNSUPPORTED);
}
// The token is logged as it came in, since NextToken overwrites *T. A null T is logged as 0 here
// and refused later by NextToken.
EFI_STATUS EFIAPI GetNextToken(const EFI_GUID *G, UINTN *T) {
  return (Db().Log("GetNextToken", G, T ? *T : 0), Db().NextToken(G, T));
}
EFI_STATUS EFIAPI GetNextTokenSpace(const EFI_GUID **G) {
  return (Db().Log("GetNextTokenSpace", nullptr, 0), Db().NextTokenSpace(G));
}

// EFI_PCD_PROTOCOL: every member takes the token space.
VOID EFIAPI PiSetSku(UINTN) { Db().Log("Pi.SetSku", nullptr, 0); }
// The "Pi." prefix keeps the two protocols apart in the call log and in the fault names: this
// member is "Pcd.Pi.Get8", the other protocol's is "Pcd.Get8". Behind the prefix both run the same
// implementation on the same entries.
UINT8 EFIAPI PiGet8(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.Get8", G, T), (UINT8)Db().GetNumber(G, T)); }
UINT16 EFIAPI PiGet16(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.Get16", G, T), (UINT16)Db().GetNumber(G, T)); }
UINT32 EFIAPI PiGet32(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.Get32", G, T), (UINT32)Db().GetNumber(G, T)); }
UINT64 EFIAPI PiGet64(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.Get64", G, T), Db().GetNumber(G, T)); }
VOID *EFIAPI PiGetPtr(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.GetPtr", G, T), Db().GetPointer(G, T)); }
BOOLEAN EFIAPI PiGetBool(const EFI_GUID *G, UINTN T) {
  return (Db().Log("Pi.GetBool", G, T), (BOOLEAN)(Db().GetNumber(G, T) != 0));
}
UINTN EFIAPI PiGetSize(const EFI_GUID *G, UINTN T) { return (Db().Log("Pi.GetSize", G, T), Db().GetSize(G, T)); }
EFI_STATUS EFIAPI PiSet8(const EFI_GUID *G, UINTN T, UINT8 V) {
  return (Db().Log("Pi.Set8", G, T), Db().SetNumberChecked(G, T, V, 1));
}
EFI_STATUS EFIAPI PiSet16(const EFI_GUID *G, UINTN T, UINT16 V) {
  return (Db().Log("Pi.Set16", G, T), Db().SetNumberChecked(G, T, V, 2));
}
EFI_STATUS EFIAPI PiSet32(const EFI_GUID *G, UINTN T, UINT32 V) {
  return (Db().Log("Pi.Set32", G, T), Db().SetNumberChecked(G, T, V, 4));
}
EFI_STATUS EFIAPI PiSet64(const EFI_GUID *G, UINTN T, UINT64 V) {
  return (Db().Log("Pi.Set64", G, T), Db().SetNumberChecked(G, T, V, 8));
}
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *G, UINTN T, UINTN *S, VOID *B) {
  return (Db().Log("Pi.SetPtr", G, T), Db().SetPointer(G, T, S, B));
}
EFI_STATUS EFIAPI PiSetBool(const EFI_GUID *G, UINTN T, BOOLEAN V) {
  return (Db().Log("Pi.SetBool", G, T), Db().SetNumberChecked(G, T, V, 1));
}
EFI_STATUS EFIAPI PiCallbackOnSet(const EFI_GUID *G, UINTN T, EFI_PCD_PROTOCOL_CALLBACK) {
  return (Db().Log("Pi.CallbackOnSet", G, T), EFI_UNSUPPORTED);
}
EFI_STATUS EFIAPI PiCancelCallback(const EFI_GUID *G, UINTN T, EFI_PCD_PROTOCOL_CALLBACK) {
  return (Db().Log("Pi.CancelCallback", G, T), EFI_UNSUPPORTED);
}
EFI_STATUS EFIAPI PiGetNextToken(const EFI_GUID *G, UINTN *T) {
  return (Db().Log("Pi.GetNextToken", G, T ? *T : 0), Db().NextToken(G, T));
}
EFI_STATUS EFIAPI PiGetNextTokenSpace(const EFI_GUID **G) {
  return (Db().Log("Pi.GetNextTokenSpace", nullptr, 0), Db().NextTokenSpace(G));
}

}  // namespace
}  // namespace members

// Both tables are filled by position, so the order has to match the protocol structures exactly.
// Several neighbours share a signature, such as CallbackOnSet and CancelCallback, and swapping
// those would still compile.
PcdDatabase::PcdDatabase()
    : mPcd{members::SetSku,
           members::Get8,
           members::Get16,
           members::Get32,
           members::Get64,
           members::GetPtr,
           members::GetBool,
           members::GetSize,
           members::Get8Ex,
           members::Get16Ex,
           members::Get32Ex,
           members::Get64Ex,
           members::GetPtrEx,
           members::GetBoolEx,
           members::GetSizeEx,
           members::Set8,
           members::Set16,
           members::Set32,
           members::Set64,
           members::SetPtr,
           members::SetBool,
           members::Set8Ex,
           members::Set16Ex,
           members::Set32Ex,
           members::Set64Ex,
           members::SetPtrEx,
           members::SetBoolEx,
           members::CallbackOnSet,
           members::CancelCallback,
           members::GetNextToken,
           members::GetNextTokenSpace},
      mPiPcd{members::PiSetSku,         members::PiGet8,         members::PiGet16,
             members::PiGet32,          members::PiGet64,        members::PiGetPtr,
             members::PiGetBool,        members::PiGetSize,      members::PiSet8,
             members::PiSet16,          members::PiSet32,        members::PiSet64,
             members::PiSetPtr,         members::PiSetBool,      members::PiCallbackOnSet,
             members::PiCancelCallback, members::PiGetNextToken, members::PiGetNextTokenSpace},
      mLink(*this) {}

PcdDatabase::~PcdDatabase() = default;

// The protocols are installed as pointers to mPcd and mPiPcd, so this object has to stay in place
// for as long as they are in use.
EFI_STATUS PcdDatabase::Install(Platform &Machine) {
  mLink.To(Machine);
  EFI_BOOT_SERVICES *BootServices = Machine.BootServices();
  // A null handle makes the first installation create one; the second then adds the PI protocol to
  // that same handle.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = BootServices->InstallProtocolInterface(&Handle, &gPcdProtocolGuid, EFI_NATIVE_INTERFACE, &mPcd);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return BootServices->InstallProtocolInterface(&Handle, &gEfiPcdProtocolGuid, EFI_NATIVE_INTERFACE, &mPiPcd);
}

PcdDatabase::Entry &PcdDatabase::Define(const EFI_GUID &Guid, UINTN Token) {
  mNextTokenCalls = 0;
  if (mSpaces.find(Guid) == mSpaces.end()) {
    mSpaceOrder.push_back(Guid);
  }
  Space &S = mSpaces[Guid];
  if (S.Entries.find(Token) == S.Entries.end()) {
    S.Order.push_back(Token);
  }
  return S.Entries[Token];
}

void PcdDatabase::SetNumber(const EFI_GUID &Space, UINTN Token, uint64_t Value, UINTN Size) {
  Entry &E = Define(Space, Token);
  E.Bytes.assign(Size, 0);
  std::memcpy(E.Bytes.data(), &Value, Size < 8 ? Size : 8);
  E.IsPointer = false;
}

void PcdDatabase::SetBytes(const EFI_GUID &Space, UINTN Token, const std::vector<uint8_t> &Bytes) {
  Entry &E = Define(Space, Token);
  E.Bytes = Bytes;
  E.IsPointer = true;
}

void PcdDatabase::Remove(const EFI_GUID &Space, UINTN Token) {
  mNextTokenCalls = 0;
  auto It = mSpaces.find(Space);
  if (It != mSpaces.end() && It->second.Entries.erase(Token) != 0) {
    std::vector<UINTN> &Order = It->second.Order;
    Order.erase(std::find(Order.begin(), Order.end(), Token));
  }
}

void PcdDatabase::ClearSpace(const EFI_GUID &Space) {
  mNextTokenCalls = 0;
  auto It = mSpaces.find(Space);
  if (It != mSpaces.end()) {
    It->second.Entries.clear();
    It->second.Order.clear();
  }
}

bool PcdDatabase::Has(const EFI_GUID &Space, UINTN Token) const {
  auto It = mSpaces.find(Space);
  return It != mSpaces.end() && It->second.Entries.count(Token) != 0;
}

// Reads as GetNumber does, but without logging, taking a fault or applying the policy for absent
// entries, so an inspection does not disturb what it inspects.
uint64_t PcdDatabase::Number(const EFI_GUID &Space, UINTN Token) const {
  uint64_t Value = 0;
  std::vector<uint8_t> B = Bytes(Space, Token);
  if (!B.empty()) {  // an absent entry reads as 0
    std::memcpy(&Value, B.data(), B.size() < 8 ? B.size() : 8);
  }
  return Value;
}

std::vector<uint8_t> PcdDatabase::Bytes(const EFI_GUID &Space, UINTN Token) const {
  auto It = mSpaces.find(Space);
  if (It == mSpaces.end()) {
    return {};
  }
  auto E = It->second.Entries.find(Token);
  return E == It->second.Entries.end() ? std::vector<uint8_t>{} : E->second.Bytes;
}

std::vector<UINTN> PcdDatabase::Tokens(const EFI_GUID &Space) const {
  auto It = mSpaces.find(Space);
  return It == mSpaces.end() ? std::vector<UINTN>{} : It->second.Order;
}

// Names are compared whole, so counting "Get8" leaves out both "Get8Ex" and "Pi.Get8".
size_t PcdDatabase::CallCount(const std::string &Member) const {
  size_t Count = 0;
  for (const PcdCall &C : mCalls) {
    Count += C.Member == Member;
  }
  return Count;
}

// Opens every protocol call. It overwrites mFault each time, so a fault that a call did not take
// cannot reach the next one. The flag beside the GUID records whether the caller named a space,
// since a null one is stored as the default.
void PcdDatabase::Log(const char *Member, const EFI_GUID *Space, UINTN Token) {
  mCalls.push_back({Member, Space != nullptr, Space != nullptr ? *Space : kDefaultSpace, Token});
  // Every member logs first: the call's injected failure, if any, waits for its implementation.
  mFault = ServiceFaults::CheckCurrent(("Pcd." + std::string(Member)).c_str(), Space);
}

// Hands the fault out once and clears it, so a single injected failure fails a single access.
EFI_STATUS PcdDatabase::TakeFault() {
  EFI_STATUS Fault = mFault;
  mFault = EFI_SUCCESS;
  return Fault;
}

PcdDatabase::Entry *PcdDatabase::Find(const EFI_GUID *Guid, UINTN Token) {
  auto It = mSpaces.find(Guid != nullptr ? *Guid : kDefaultSpace);
  if (It == mSpaces.end()) {
    return nullptr;
  }
  auto E = It->second.Entries.find(Token);
  return E == It->second.Entries.end() ? nullptr : &E->second;
}

// Real PCD drivers do not check a token before using it: OVMF answers a read
// of a token it does not hold with an unrelated value, loops for ever in
// GetSize for a token space it does not have, and a write lands on another
// entry. So by default an access to an absent entry ends the run loudly.
PcdDatabase::Entry *PcdDatabase::FindForAccess(const EFI_GUID *Guid, UINTN Token) {
  Entry *E = Find(Guid, Token);
  if (E == nullptr) {
    const EFI_GUID &G = Guid != nullptr ? *Guid : kDefaultSpace;
    // The member's name is taken from the newest log record, which the wrapper has just written.
    // The access is recorded before the policy is looked at, so under a policy that carries on it
    // can still be examined afterwards.
    mAbsentAccesses.push_back({mCalls.empty() ? std::string("?") : mCalls.back().Member, Guid != nullptr, G, Token});
    if (mAbsentPolicy == AbsentEntryPolicy::Abort) {
      std::fprintf(stderr,
                   "PCD: %s of token 0x%llX in space %08X-%04X-%04X, which the database does not hold; real "
                   "firmware answers an unrelated value or hangs here\n",
                   mAbsentAccesses.back().Member.c_str(), (unsigned long long)Token, G.Data1, G.Data2, G.Data3);
      std::abort();
    }
  }
  // Null gets back to the caller only when the policy is not Abort, so every caller still has to
  // handle it.
  return E;
}

// With the policy AnswerZero a missing token reads as 0 / null / size 0.
uint64_t PcdDatabase::GetNumber(const EFI_GUID *Space, UINTN Token) {
  // The getters have no status to return, so an injected fault shows as 0. It is taken before the
  // lookup, so a faulted call records no absent access.
  if (TakeFault() != EFI_SUCCESS) {
    return 0;
  }
  Entry *E = FindForAccess(Space, Token);
  uint64_t Value = 0;
  if (E != nullptr) {
    // Value starts at 0, so shorter entries are zero-extended: the bytes 34 12 read as 0x1234. Of
    // a longer entry only the first 8 bytes count.
    std::memcpy(&Value, E->Bytes.data(), E->Bytes.size() < 8 ? E->Bytes.size() : 8);
  }
  return Value;
}

// The pointer leads to the entry's own bytes, not to a copy: writing through it changes the
// database, and replacing or removing the entry can leave it dangling.
VOID *PcdDatabase::GetPointer(const EFI_GUID *Space, UINTN Token) {
  if (TakeFault() != EFI_SUCCESS) {
    return nullptr;
  }
  Entry *E = FindForAccess(Space, Token);
  // data() of an empty vector need not be null, so an entry of no bytes is answered explicitly.
  return E == nullptr || E->Bytes.empty() ? nullptr : E->Bytes.data();
}

UINTN PcdDatabase::GetSize(const EFI_GUID *Space, UINTN Token) {
  if (TakeFault() != EFI_SUCCESS) {
    return 0;
  }
  Entry *E = FindForAccess(Space, Token);
  return E == nullptr ? 0 : E->Bytes.size();
}

EFI_STATUS PcdDatabase::SetNumberChecked(const EFI_GUID *Space, UINTN Token, uint64_t Value, UINTN Size) {
  if (EFI_STATUS Fault = TakeFault(); Fault != EFI_SUCCESS) {
    return Fault;
  }
  Entry *E = FindForAccess(Space, Token);
  if (E == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The width must match exactly: a 1-byte write to a 4-byte entry is refused, not widened. That
  // also makes sure the copy below stays inside the entry.
  if (E->Bytes.size() != Size || E->IsPointer) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(E->Bytes.data(), &Value, Size);
  return EFI_SUCCESS;
}

EFI_STATUS PcdDatabase::SetPointer(const EFI_GUID *Space, UINTN Token, UINTN *Size, const VOID *Buffer) {
  if (EFI_STATUS Fault = TakeFault(); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // The lookup comes before the argument checks, so an absent token gives EFI_NOT_FOUND even with
  // a null Size or Buffer.
  Entry *E = FindForAccess(Space, Token);
  if (E == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (Size == nullptr || Buffer == nullptr || !E->IsPointer) {
    return EFI_INVALID_PARAMETER;
  }
  // The entry never grows. A request that is too long writes nothing and gets the entry's size
  // back in *Size, so the caller can try again with that.
  if (*Size > E->Bytes.size()) {
    *Size = E->Bytes.size();
    return EFI_INVALID_PARAMETER;
  }
  // A shorter write replaces only the front: 3 bytes into an 8-byte entry leave bytes 3 to 7 and
  // the reported size as they were.
  std::memcpy(E->Bytes.data(), Buffer, *Size);
  return EFI_SUCCESS;
}

EFI_STATUS PcdDatabase::NextToken(const EFI_GUID *Guid, UINTN *Token) {
  if (EFI_STATUS Fault = TakeFault(); Fault != EFI_SUCCESS) {
    return Fault;
  }
  if (++mNextTokenCalls > kMaxNextTokenCalls) {
    std::fprintf(stderr, "PCD GetNextToken called %zu times: a walk that does not end\n", kMaxNextTokenCalls);
    std::abort();
  }
  if (Token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mEnumeration == Enumeration::Fails) {
    return EFI_UNSUPPORTED;
  }
  auto It = mSpaces.find(Guid != nullptr ? *Guid : kDefaultSpace);
  // As OVMF answers for a space it does not have; a space without tokens is one.
  if (It == mSpaces.end() || It->second.Order.empty()) {
    return EFI_NOT_FOUND;
  }
  const std::vector<UINTN> &Order = It->second.Order;
  if (*Token == 0) {
    *Token = Order.front();
    return EFI_SUCCESS;
  }
  auto E = std::find(Order.begin(), Order.end(), *Token);
  if (mEnumeration == Enumeration::Endless && (E == Order.end() ? *Token > Order.back() : E + 1 == Order.end())) {
    *Token += 1;
    return EFI_SUCCESS;
  }
  if (E == Order.end()) {
    return EFI_NOT_FOUND;
  }
  if (++E != Order.end()) {
    *Token = *E;
    return EFI_SUCCESS;
  }
  switch (mEnumeration) {
    case Enumeration::Cycles:
      *Token = Order.front();
      return EFI_SUCCESS;
    case Enumeration::EndsWithZero:
      *Token = 0;
      return EFI_SUCCESS;
    default:
      // As OVMF answers from the last token: EFI_NOT_FOUND with the token set
      // to 0, where an absent token is left as it was (measured with the test
      // application's questions: GetNextToken(0x3A) of its default space and
      // GetNextToken(0x30006) answer 0, GetNextToken(0x3B) leaves 0x3B).
      *Token = 0;
      return EFI_NOT_FOUND;
  }
}

EFI_STATUS PcdDatabase::NextTokenSpace(const EFI_GUID **Guid) {
  if (EFI_STATUS Fault = TakeFault(); Fault != EFI_SUCCESS) {
    return Fault;
  }
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Spaces other than the default one that hold tokens, in the order they were first filled.
  std::vector<const EFI_GUID *> Order;
  for (const EFI_GUID &G : mSpaceOrder) {
    if (!SameGuid(G, kDefaultSpace) && !mSpaces.find(G)->second.Order.empty()) {
      Order.push_back(&mSpaces.find(G)->first);
    }
  }
  if (*Guid == nullptr) {
    *Guid = Order.empty() ? nullptr : Order.front();
    return EFI_SUCCESS;
  }
  // From the last space, as from an absent one, EFI_NOT_FOUND: measured on
  // Debian's OVMF (the Shell's PCD database, one space besides the default).
  for (size_t I = 0; I + 1 < Order.size(); I++) {
    if (SameGuid(*Order[I], **Guid)) {
      *Guid = Order[I + 1];
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace emu
