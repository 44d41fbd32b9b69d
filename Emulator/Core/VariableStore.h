// SPDX-License-Identifier: BSD-2-Clause-Patent
// UEFI variables kept in memory, keyed by name and vendor GUID, with a record
// of every SetVariable call. Sizes and attributes follow the UEFI rules:
// EFI_BUFFER_TOO_SMALL reports the size needed, a zero size or zero
// attributes delete, and an existing variable keeps its attributes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Guid.h"
#include "Core/RecordLog.h"
#include "Uefi/UefiTables.h"

namespace emu {

struct VariableValue {
  UINT32 Attributes;
  std::vector<uint8_t> Data;
};

struct SetVariableCall {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<uint8_t> Data;
  EFI_STATUS Status;
};

struct ResetCall {
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
};

class VariableStore {
 public:
  EFI_STATUS Get(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data);
  EFI_STATUS GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Guid);
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, const VOID *Data);

  // Direct access for tests and models; not recorded as calls.
  void Put(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, std::vector<uint8_t> Data);
  std::optional<VariableValue> Find(const std::u16string &Name, const EFI_GUID &Guid) const;
  size_t Count() const { return mVariables.size(); }
  const std::vector<SetVariableCall> &SetCalls() const { return mSetCalls; }
  std::vector<ResetCall> &ResetCalls() { return mResetCalls; }

  // Largest data a variable may hold; bigger writes get EFI_OUT_OF_RESOURCES.
  static constexpr size_t kMaxDataSize = 64 * 1024;
  static constexpr size_t kMaxNameLength = 1024;

 private:
  struct Key {
    std::u16string Name;
    EFI_GUID Guid;
    bool operator<(const Key &Other) const;
  };
  EFI_STATUS DoSet(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                   const VOID *Data);
  std::map<Key, VariableValue> mVariables;
  RecordLog<SetVariableCall> mSetCalls;
  std::vector<ResetCall> mResetCalls;
};

// Length of a zero-terminated UCS-2 name, or SIZE_MAX when no terminator
// occurs within Limit characters.
size_t BoundedNameLength(const CHAR16 *Name, size_t Limit);

}  // namespace emu
