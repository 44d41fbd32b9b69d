// SPDX-License-Identifier: BSD-2-Clause-Patent
// The protocol database and its notifications.
#include "Core/ProtocolDatabase.h"

#include <algorithm>

#include "Core/Platform.h"

namespace emu {

namespace {

constexpr UINT32 kOpenByHandleProtocol = 0x01;
constexpr UINT32 kOpenGetProtocol = 0x02;
constexpr UINT32 kOpenTestProtocol = 0x04;
constexpr UINT32 kOpenByChildController = 0x08;
constexpr UINT32 kOpenByDriver = 0x10;
constexpr UINT32 kOpenExclusive = 0x20;

}  // namespace

ProtocolDatabase::HandleRecord *ProtocolDatabase::Lookup(EFI_HANDLE Handle) const {
  auto It = mHandleIndex.find(Handle);
  return It != mHandleIndex.end() && It->second->Live ? It->second : nullptr;
}

bool ProtocolDatabase::IsHandle(EFI_HANDLE Handle) const { return Lookup(Handle) != nullptr; }

const EFI_GUID *ProtocolDatabase::Intern(const EFI_GUID &Guid) {
  auto &Slot = mGuids[Guid];
  if (!Slot) {
    Slot = std::make_unique<EFI_GUID>(Guid);
  }
  return Slot.get();
}

ProtocolDatabase::Entry *ProtocolDatabase::FindEntry(HandleRecord &Record, const EFI_GUID &Protocol) {
  for (Entry &E : Record.Entries) {
    if (SameGuid(*E.Protocol, Protocol)) {
      return &E;
    }
  }
  return nullptr;
}

void ProtocolDatabase::Notify(const EFI_GUID &Protocol) {
  // Notify functions may register, install or close events meanwhile.
  std::vector<EFI_EVENT> Events;
  for (const auto &Reg : mRegistrations) {
    if (Reg->Live && SameGuid(Reg->Protocol, Protocol)) {
      Events.push_back(Reg->Event);
    }
  }
  // Firmware signals them with its protocol lock held at TPL_NOTIFY, so they
  // run once all are signalled, highest TPL first: a TPL_NOTIFY notification
  // runs before a TPL_CALLBACK one registered earlier (measured on OVMF with
  // the DXE SMM ready-to-lock protocol).
  EventServices &Ev = mPlatform.Events();
  EFI_TPL Old = Ev.CurrentTpl() < TPL_NOTIFY ? Ev.RaiseTpl(TPL_NOTIFY) : Ev.CurrentTpl();
  for (EFI_EVENT Event : Events) {
    Ev.SignalEvent(Event);
  }
  Ev.RestoreTpl(Old);
}

EFI_STATUS ProtocolDatabase::Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                     VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record;
  if (*Handle == nullptr) {
    mHandles.push_back(std::make_unique<HandleRecord>());
    Record = mHandles.back().get();
    mHandleIndex[Record] = Record;
  } else {
    Record = Lookup(*Handle);
    if (Record == nullptr || FindEntry(*Record, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Record->Entries.push_back({Intern(*Protocol), Interface, ++mSequence});
  *Handle = Record;
  Notify(*Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                       VOID *NewInterface) {
  HandleRecord *Record = Lookup(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *E = FindEntry(*Record, *Protocol);
  if (E == nullptr || E->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  E->Interface = NewInterface;
  E->Sequence = ++mSequence;
  Notify(*Protocol);
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  HandleRecord *Record = Lookup(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *E = FindEntry(*Record, *Protocol);
  if (E == nullptr || E->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  Record->Entries.erase(Record->Entries.begin() + (E - Record->Entries.data()));
  if (Record->Entries.empty()) {
    Record->Live = false;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::InstallMultiple(EFI_HANDLE *Handle,
                                             const std::vector<std::pair<const EFI_GUID *, VOID *>> &Pairs) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Notifications run once the whole set is in place.
  EFI_TPL Old = mPlatform.Events().RaiseTpl(TPL_NOTIFY);
  EFI_HANDLE Target = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Done = 0;
  for (; Done < Pairs.size(); Done++) {
    Status = Install(&Target, Pairs[Done].first, EFI_NATIVE_INTERFACE, Pairs[Done].second);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    while (Done-- > 0) {
      Uninstall(Target, Pairs[Done].first, Pairs[Done].second);
    }
  } else {
    *Handle = Target;
  }
  mPlatform.Events().RestoreTpl(Old);
  return Status;
}

EFI_STATUS ProtocolDatabase::UninstallMultiple(EFI_HANDLE Handle,
                                               const std::vector<std::pair<const EFI_GUID *, VOID *>> &Pairs) {
  HandleRecord *Record = Lookup(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &Pair : Pairs) {
    Entry *E = Pair.first == nullptr ? nullptr : FindEntry(*Record, *Pair.first);
    if (E == nullptr || E->Interface != Pair.second) {
      return EFI_INVALID_PARAMETER;  // nothing removed
    }
  }
  for (const auto &Pair : Pairs) {
    Uninstall(Handle, Pair.first, Pair.second);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                          EFI_HANDLE Agent, EFI_HANDLE Controller, UINT32 Attributes) {
  if (Protocol == nullptr || (Interface == nullptr && Attributes != kOpenTestProtocol)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Attributes) {
    case kOpenByHandleProtocol:
    case kOpenGetProtocol:
    case kOpenTestProtocol:
      break;
    case kOpenByChildController:
    case kOpenByDriver:
    case kOpenByDriver | kOpenExclusive:
    case kOpenExclusive:
      if (!IsHandle(Agent) || (Attributes != kOpenExclusive && !IsHandle(Controller))) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = Lookup(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *E = FindEntry(*Record, *Protocol);
  if (Attributes != kOpenTestProtocol) {
    *Interface = E != nullptr ? E->Interface : nullptr;
  }
  return E != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  return OpenProtocol(Handle, Protocol, Interface, nullptr, nullptr, kOpenByHandleProtocol);
}

EFI_STATUS ProtocolDatabase::RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Key) {
  if (Protocol == nullptr || Key == nullptr || !mPlatform.Events().IsOpen(Event)) {
    return EFI_INVALID_PARAMETER;
  }
  mRegistrations.push_back(
      std::make_unique<Registration>(Registration{*Protocol, Event, mKeysSeeEarlier ? 0 : mSequence}));
  *Key = mRegistrations.back().get();
  mKeyIndex[*Key] = mRegistrations.back().get();
  return EFI_SUCCESS;
}

ProtocolDatabase::Registration *ProtocolDatabase::LookupKey(VOID *Key) const {
  auto It = mKeyIndex.find(Key);
  return It != mKeyIndex.end() && It->second->Live ? It->second : nullptr;
}

void ProtocolDatabase::DropRegistrations(EFI_EVENT Event) {
  for (const auto &Reg : mRegistrations) {
    if (Reg->Event == Event) {
      Reg->Live = false;
    }
  }
}

size_t ProtocolDatabase::NotifyRegistrations(const EFI_GUID &Protocol) const {
  return std::count_if(mRegistrations.begin(), mRegistrations.end(),
                       [&](const auto &Reg) { return Reg->Live && SameGuid(Reg->Protocol, Protocol); });
}

bool ProtocolDatabase::NextForKey(Registration &Key, EFI_HANDLE *Handle, VOID **Interface) {
  const Entry *Best = nullptr;
  EFI_HANDLE BestHandle = nullptr;
  for (const auto &Record : mHandles) {
    if (!Record->Live) {
      continue;
    }
    for (const Entry &E : Record->Entries) {
      if (SameGuid(*E.Protocol, Key.Protocol) && E.Sequence > Key.Seen &&
          (Best == nullptr || E.Sequence < Best->Sequence)) {
        Best = &E;
        BestHandle = Record.get();
      }
    }
  }
  if (Best == nullptr) {
    return false;
  }
  Key.Seen = Best->Sequence;
  *Handle = BestHandle;
  *Interface = Best->Interface;
  return true;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID *Protocol, VOID *RegistrationKey, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (RegistrationKey != nullptr) {
    Registration *Key = LookupKey(RegistrationKey);
    EFI_HANDLE Handle;
    if (Key == nullptr || !SameGuid(Key->Protocol, *Protocol) || !NextForKey(*Key, &Handle, Interface)) {
      return EFI_NOT_FOUND;
    }
    return EFI_SUCCESS;
  }
  // The earliest installation of all that are present.
  const Entry *Best = nullptr;
  for (const auto &Record : mHandles) {
    if (Record->Live) {
      for (const Entry &E : Record->Entries) {
        if (SameGuid(*E.Protocol, *Protocol) && (Best == nullptr || E.Sequence < Best->Sequence)) {
          Best = &E;
        }
      }
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Interface = Best->Interface;
  return EFI_SUCCESS;
}

std::vector<EFI_HANDLE> ProtocolDatabase::Search(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                 VOID *SearchKey, EFI_STATUS *Status) {
  std::vector<EFI_HANDLE> Result;
  *Status = EFI_SUCCESS;
  switch (SearchType) {
    case AllHandles:
      Result = Handles();
      break;
    case ByProtocol:
      if (Protocol == nullptr) {
        *Status = EFI_INVALID_PARAMETER;
        return Result;
      }
      for (const auto &Record : mHandles) {
        if (Record->Live && FindEntry(*Record, *Protocol) != nullptr) {
          Result.push_back(Record.get());
        }
      }
      break;
    case ByRegisterNotify: {
      Registration *Key = LookupKey(SearchKey);
      if (Key == nullptr) {
        *Status = EFI_INVALID_PARAMETER;
        return Result;
      }
      // Peek only: the key advances when the handle is actually handed out.
      Registration Copy = *Key;
      EFI_HANDLE Handle;
      VOID *Interface;
      if (NextForKey(Copy, &Handle, &Interface)) {
        Result.push_back(Handle);
      }
      break;
    }
    default:
      *Status = EFI_INVALID_PARAMETER;
      return Result;
  }
  if (Result.empty()) {
    *Status = EFI_NOT_FOUND;
  }
  return Result;
}

EFI_STATUS ProtocolDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                          UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  std::vector<EFI_HANDLE> Found = Search(SearchType, Protocol, SearchKey, &Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  if (SearchType == ByRegisterNotify) {
    EFI_HANDLE Handle;
    VOID *Interface;
    NextForKey(*LookupKey(SearchKey), &Handle, &Interface);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  EFI_STATUS Status;
  std::vector<EFI_HANDLE> Found = Search(SearchType, Protocol, SearchKey, &Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Memory;
  if (EFI_ERROR(mPlatform.Memory().AllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::copy(Found.begin(), Found.end(), (EFI_HANDLE *)Memory);
  *Buffer = (EFI_HANDLE *)Memory;
  *NoHandles = Found.size();
  if (SearchType == ByRegisterNotify) {
    EFI_HANDLE Handle;
    VOID *Interface;
    NextForKey(*LookupKey(SearchKey), &Handle, &Interface);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                                UINTN *ProtocolBufferCount) {
  HandleRecord *Record = Lookup(Handle);
  if (Record == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Memory;
  if (EFI_ERROR(
          mPlatform.Memory().AllocatePool(EfiBootServicesData, Record->Entries.size() * sizeof(EFI_GUID *), &Memory))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GUID **Guids = (EFI_GUID **)Memory;
  for (size_t Index = 0; Index < Record->Entries.size(); Index++) {
    Guids[Index] = const_cast<EFI_GUID *>(Record->Entries[Index].Protocol);
  }
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = Record->Entries.size();
  return EFI_SUCCESS;
}

std::vector<EFI_HANDLE> ProtocolDatabase::Handles() const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Record : mHandles) {
    if (Record->Live) {
      Result.push_back(Record.get());
    }
  }
  return Result;
}

std::vector<EFI_GUID> ProtocolDatabase::ProtocolsOn(EFI_HANDLE Handle) const {
  std::vector<EFI_GUID> Result;
  if (HandleRecord *Record = Lookup(Handle)) {
    for (const Entry &E : Record->Entries) {
      Result.push_back(*E.Protocol);
    }
  }
  return Result;
}

std::vector<InstalledInterface> ProtocolDatabase::Instances(const EFI_GUID &Protocol) const {
  std::vector<InstalledInterface> Result;
  for (const auto &Record : mHandles) {
    if (!Record->Live) {
      continue;
    }
    for (const Entry &E : Record->Entries) {
      if (SameGuid(*E.Protocol, Protocol)) {
        Result.push_back({Record.get(), Protocol, E.Interface});
      }
    }
  }
  return Result;
}

}  // namespace emu
