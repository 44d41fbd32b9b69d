// SPDX-License-Identifier: BSD-2-Clause-Patent
// Events and task priority levels as firmware runs them: a notify function
// runs at its event's TPL, at once when the event is signalled below that TPL
// (raising the TPL while it runs), otherwise when the TPL drops below it,
// highest TPL first and in signal order within a TPL. Event groups are keyed
// by GUID; EVT_SIGNAL_EXIT_BOOT_SERVICES events belong to the
// exit-boot-services group. Closed events are never reused, so closing one
// twice is caught and recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Uefi/UefiTables.h"

namespace emu {

class Platform;

struct EventInfo {
  EFI_EVENT Event;
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY NotifyFunction;
  VOID *NotifyContext;
  std::optional<EFI_GUID> Group;
  bool Signaled;
};

class EventServices {
 public:
  explicit EventServices(Platform &Owner) : mPlatform(Owner) {}
  EventServices(const EventServices &) = delete;
  EventServices &operator=(const EventServices &) = delete;

  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const VOID *NotifyContext,
                         const EFI_GUID *EventGroup, EFI_EVENT *Event);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event);
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  VOID RestoreTpl(EFI_TPL OldTpl);
  EFI_TPL CurrentTpl() const { return mTpl; }

  // Signals every open event of the group (none open: nothing happens).
  void SignalGroup(const EFI_GUID &Group);

  bool IsOpen(EFI_EVENT Event) const;
  std::vector<EventInfo> OpenEvents() const;
  // CloseEvent calls with an unknown or already closed event, in call order.
  const std::vector<EFI_EVENT> &BadCloses() const { return mBadCloses; }
  // Called when an event is closed (the protocol database drops its registrations).
  void OnClose(void (*Callback)(Platform &, EFI_EVENT)) { mOnClose = Callback; }

 private:
  struct EventRecord {
    EventInfo Info;
    bool Open = true;
    bool Queued = false;
  };
  EventRecord *Lookup(EFI_EVENT Event) const;
  void Queue(EventRecord &Record);
  void DispatchAbove(EFI_TPL Tpl);

  Platform &mPlatform;
  std::vector<std::unique_ptr<EventRecord>> mEvents;  // every event ever created, closed ones too
  std::unordered_map<EFI_EVENT, EventRecord *> mIndex;
  std::deque<EventRecord *> mQueue;
  std::vector<EFI_EVENT> mBadCloses;
  EFI_TPL mTpl = TPL_APPLICATION;
  void (*mOnClose)(Platform &, EFI_EVENT) = nullptr;
};

inline constexpr EFI_GUID gEmuVirtualAddressChangeGroupGuid = {
    0x13FA7698, 0xC831, 0x49C7, {0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96}};

}  // namespace emu
