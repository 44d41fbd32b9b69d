// SPDX-License-Identifier: BSD-2-Clause-Patent
// Handles and protocol interfaces. Handles keep their creation order (the
// order LocateHandle reports); a handle goes away with its last protocol and
// its address is never reused. Every installation, reinstallation included,
// signals the events registered for that protocol, and a registration key
// hands out each newly installed instance once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Core/Guid.h"
#include "Uefi/UefiTables.h"

namespace emu {

class Platform;

struct InstalledInterface {
  EFI_HANDLE Handle;
  EFI_GUID Protocol;
  VOID *Interface;
};

class ProtocolDatabase {
 public:
  explicit ProtocolDatabase(Platform &Owner) : mPlatform(Owner) {}
  ProtocolDatabase(const ProtocolDatabase &) = delete;
  ProtocolDatabase &operator=(const ProtocolDatabase &) = delete;

  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, VOID *Interface);
  EFI_STATUS Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface, VOID *NewInterface);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  // Pairs of (GUID, interface); all or nothing.
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const std::vector<std::pair<const EFI_GUID *, VOID *>> &Pairs);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const std::vector<std::pair<const EFI_GUID *, VOID *>> &Pairs);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                UINTN *NoHandles, EFI_HANDLE **Buffer);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount);

  // Inspection for tests.
  bool IsHandle(EFI_HANDLE Handle) const;
  std::vector<EFI_HANDLE> Handles() const;
  std::vector<EFI_GUID> ProtocolsOn(EFI_HANDLE Handle) const;
  std::vector<InstalledInterface> Instances(const EFI_GUID &Protocol) const;
  size_t InterfaceCount(const EFI_GUID &Protocol) const { return Instances(Protocol).size(); }
  size_t NotifyRegistrations(const EFI_GUID &Protocol) const;
  void DropRegistrations(EFI_EVENT Event);
  // As OVMF answers (measured, Tests/Qemu/App/AnswersServices.cpp): a new
  // registration's key hands out the instances installed before it too,
  // earliest first. U-Boot's, and by default this one's, only later ones.
  void SetKeysSeeEarlierInstances(bool See) { mKeysSeeEarlier = See; }

 private:
  struct Entry {
    const EFI_GUID *Protocol;  // interned: stable for ProtocolsPerHandle
    VOID *Interface;
    uint64_t Sequence;
  };
  struct HandleRecord {
    std::vector<Entry> Entries;
    bool Live = true;
  };
  struct Registration {
    EFI_GUID Protocol;
    EFI_EVENT Event;
    uint64_t Seen;
    bool Live = true;
  };
  HandleRecord *Lookup(EFI_HANDLE Handle) const;
  const EFI_GUID *Intern(const EFI_GUID &Guid);
  Entry *FindEntry(HandleRecord &Record, const EFI_GUID &Protocol);
  void Notify(const EFI_GUID &Protocol);
  // The next instance installed after what the key has seen; advances the key.
  bool NextForKey(Registration &Key, EFI_HANDLE *Handle, VOID **Interface);
  bool mKeysSeeEarlier = false;
  Registration *LookupKey(VOID *Key) const;
  std::vector<EFI_HANDLE> Search(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                 EFI_STATUS *Status);

  Platform &mPlatform;
  std::vector<std::unique_ptr<HandleRecord>> mHandles;  // creation order, removed ones too
  std::unordered_map<EFI_HANDLE, HandleRecord *> mHandleIndex;
  std::vector<std::unique_ptr<Registration>> mRegistrations;
  std::unordered_map<VOID *, Registration *> mKeyIndex;
  std::map<EFI_GUID, std::unique_ptr<EFI_GUID>, GuidLess> mGuids;
  uint64_t mSequence = 0;
};

}  // namespace emu
