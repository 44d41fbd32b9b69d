// SPDX-License-Identifier: BSD-2-Clause-Patent
// In-memory variable store.
#include "Core/VariableStore.h"

#include <cstring>

namespace emu {

namespace {
// Serves the UEFI variable calls from an ordered map keyed by name and GUID. Set passes usable
// names to DoSet, which applies the rules, and then logs the call with its status whether or not
// it succeeded; Put writes to the same map with neither the rules nor the log. Get and GetNextName
// check the caller's size before they copy anything out. Enumeration keeps no cursor: the caller
// hands back the previous name and GUID, and the map's order decides what comes next.
constexpr UINT32 kKnownAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
}

// Index Limit is inspected too, so up to Limit + 1 characters are read. With Limit 2, "ab" gives
// 2, while "abc" gives SIZE_MAX.
size_t BoundedNameLength(const CHAR16 *Name, size_t Limit) {
  for (size_t Length = 0; Length <= Limit; Length++) {
    if (Name[Length] == 0) {
      return Length;
    }
  }
  return SIZE_MAX;
}

// The name decides first and the GUID breaks ties. std::map treats two keys as the same when
// neither is less, so both fields must take part.
bool VariableStore::Key::operator<(const Key &Other) const {
  if (Name != Other.Name) {
    return Name < Other.Name;
  }
  return GuidLess()(Guid, Other.Guid);
}

EFI_STATUS VariableStore::Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  size_t Length = BoundedNameLength(Name, kMaxNameLength);
  if (Length == 0 || Length == SIZE_MAX) {
    return Length == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  auto It = mVariables.find({std::u16string(Name, Length), *Guid});
  if (It == mVariables.end()) {
    return EFI_NOT_FOUND;
  }
  const VariableValue &Value = It->second;
  if (Attributes != nullptr) {
    *Attributes = Value.Attributes;
  }
  // The size is checked before Data, so a caller may probe with size 0 and a null Data: for a
  // 10-byte value it gets 10 back. Attributes are already filled in by then.
  if (*DataSize < Value.Data.size()) {
    *DataSize = Value.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Value.Data.data(), Value.Data.size());
  *DataSize = Value.Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid) {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name must be terminated within the buffer the caller says it has.
  if (*NameSize < sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  // NameSize is in bytes and the limit is the last index in the buffer: 8 bytes hold 4 characters,
  // so the limit is 3. The check above keeps the subtraction from wrapping.
  size_t Length = BoundedNameLength(Name, *NameSize / sizeof(CHAR16) - 1);
  if (Length == SIZE_MAX) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = mVariables.begin();
  // An empty name starts the walk at the first variable. Any other name must still be stored, so
  // deleting the variable just returned ends the walk with EFI_INVALID_PARAMETER.
  if (Length != 0) {
    It = mVariables.find({std::u16string(Name, Length), *Guid});
    if (It == mVariables.end()) {
      return EFI_INVALID_PARAMETER;
    }
    ++It;
  }
  if (It == mVariables.end()) {
    return EFI_NOT_FOUND;
  }
  // Bytes including the terminator: a four-letter name needs (4 + 1) * 2 = 10.
  UINTN Needed = (It->first.Name.size() + 1) * sizeof(CHAR16);
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, It->first.Name.c_str(), Needed);
  *Guid = It->first.Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  size_t Length = Name == nullptr ? SIZE_MAX : BoundedNameLength(Name, kMaxNameLength);
  std::u16string Text = Length == SIZE_MAX ? std::u16string() : std::u16string(Name, Length);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Length != SIZE_MAX && Length != 0 && Guid != nullptr) {
    Status = DoSet(Text, *Guid, Attributes, DataSize, Data);
  }
  // Null or unterminated names are logged as empty text, and a null GUID as zeros. Data stays
  // empty when it is null or over the limit, which bounds the copy.
  SetVariableCall Call{Text, Guid != nullptr ? *Guid : EFI_GUID{}, Attributes, {}, Status};
  if (Data != nullptr && DataSize <= kMaxDataSize) {
    Call.Data.assign((const uint8_t *)Data, (const uint8_t *)Data + DataSize);
  }
  mSetCalls.push_back(std::move(Call));
  return Status;
}

EFI_STATUS VariableStore::DoSet(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                                const VOID *Data) {
  auto It = mVariables.find({Name, Guid});
  // Deletion is settled before the attributes are checked, so a zero size deletes even when the
  // attributes differ from the stored ones.
  if (DataSize == 0 || Attributes == 0) {
    if (It == mVariables.end()) {
      return EFI_NOT_FOUND;
    }
    mVariables.erase(It);
    return EFI_SUCCESS;
  }
  if ((Attributes & ~kKnownAttributes) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0 || Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Changing attributes takes a delete followed by a new write.
  if (It != mVariables.end() && It->second.Attributes != Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  if (DataSize > kMaxDataSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  mVariables[{Name, Guid}] = {Attributes,
                              std::vector<uint8_t>((const uint8_t *)Data, (const uint8_t *)Data + DataSize)};
  return EFI_SUCCESS;
}

// Replaces any existing value outright, and can store an empty value or attributes that DoSet
// would refuse.
void VariableStore::Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes,
                        std::vector<uint8_t> Data) {
  mVariables[{Name, Guid}] = {Attributes, std::move(Data)};
}

std::optional<VariableValue> VariableStore::Find(const std::u16string &Name, const EFI_GUID &Guid) const {
  auto It = mVariables.find({Name, Guid});
  if (It == mVariables.end()) {
    return std::nullopt;
  }
  return It->second;
}

}  // namespace emu
