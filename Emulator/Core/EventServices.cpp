// SPDX-License-Identifier: BSD-2-Clause-Patent
// Event creation, signalling, groups and TPL-ordered dispatch.
#include "Core/EventServices.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Core/Guid.h"
#include "Core/Platform.h"

namespace emu {

namespace {

// Keeps one record per event and runs notify functions in task-priority order. Signalling an event
// or a group marks the records, queues those with a signal notify function and dispatches the ones
// whose TPL lies above mTpl; the rest wait in mQueue until RestoreTpl lowers mTpl. The handle a
// caller gets is the record's address, looked up in mIndex before it is dereferenced. Records
// outlive CloseEvent, so a pointer held across a notify call stays valid.
constexpr UINT32 kKnownTypeBits = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

std::string EventName(EFI_EVENT Event) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "event %p", Event);
  return Text;
}

}  // namespace

EventServices::EventRecord *EventServices::Lookup(EFI_EVENT Event) const {
  auto It = mIndex.find(Event);
  return It != mIndex.end() && It->second->Open ? It->second : nullptr;
}

bool EventServices::IsOpen(EFI_EVENT Event) const { return Lookup(Event) != nullptr; }

EFI_STATUS EventServices::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                      const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<EFI_GUID> Group;
  // The whole Type value is compared, because these two carry bits outside kKnownTypeBits and the
  // mask test below would refuse them: 0x201 leaves bit 0x1 over.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    // These types name their group themselves; a second group is a contradiction.
    if (EventGroup != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? gEfiEventExitBootServicesGuid : gEmuVirtualAddressChangeGroupGuid;
  } else if ((Type & ~kKnownTypeBits) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (EventGroup != nullptr) {
    Group = *EventGroup;
  }
  bool Notify = (Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0;
  if ((Type & EVT_NOTIFY_WAIT) && (Type & EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Both bounds are exclusive: with TPL_APPLICATION 4 and TPL_HIGH_LEVEL 31, a notify TPL from 5
  // to 30 is accepted. Without a notify flag the function and TPL are ignored and stored as null
  // and 0.
  if (Notify && (NotifyFunction == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl >= TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<EventRecord>();
  Record->Info = {Record.get(), Type, Notify ? NotifyTpl : 0, Notify ? NotifyFunction : nullptr, (VOID *)NotifyContext,
                  Group,        false};
  *Event = Record.get();
  mIndex[Record.get()] = Record.get();
  mEvents.push_back(std::move(Record));
  return EFI_SUCCESS;
}

// The Queued flag keeps a record from standing in mQueue twice, so one pending notify stands for
// repeated requests.
void EventServices::Queue(EventRecord &Record) {
  if (!Record.Queued) {
    Record.Queued = true;
    mQueue.push_back(&Record);
  }
}

EFI_STATUS EventServices::SignalEvent(EFI_EVENT Event) {
  EventRecord *Record = Lookup(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Signalling one member signals its whole group, this event included.
  if (Record->Info.Group) {
    SignalGroup(*Record->Info.Group);
    return EFI_SUCCESS;
  }
  // An event that is already signalled is not queued again; the flag must first be cleared, by
  // dispatch for signal events or by CheckEvent for the others.
  if (!Record->Info.Signaled) {
    Record->Info.Signaled = true;
    if (Record->Info.Type & EVT_NOTIFY_SIGNAL) {
      Queue(*Record);
    }
  }
  DispatchAbove(mTpl);
  return EFI_SUCCESS;
}

void EventServices::SignalGroup(const EFI_GUID &Group) {
  for (const auto &Record : mEvents) {
    if (Record->Open && Record->Info.Group && SameGuid(*Record->Info.Group, Group) && !Record->Info.Signaled) {
      Record->Info.Signaled = true;
      if (Record->Info.Type & EVT_NOTIFY_SIGNAL) {
        Queue(*Record);
      }
    }
  }
  // Dispatch waits until the loop is over: a notify function may create events, and growing
  // mEvents would invalidate the iteration.
  DispatchAbove(mTpl);
}

void EventServices::DispatchAbove(EFI_TPL Tpl) {
  for (;;) {
    // Highest pending TPL first; first signalled first within it.
    auto Next = mQueue.end();
    for (auto It = mQueue.begin(); It != mQueue.end(); ++It) {
      // The strict comparison keeps the earliest entry among equals. With TPLs 8, 16, 16 queued
      // and Tpl 4, the first 16 runs, then the second, then 8.
      if ((*It)->Info.NotifyTpl > Tpl && (Next == mQueue.end() || (*It)->Info.NotifyTpl > (*Next)->Info.NotifyTpl)) {
        Next = It;
      }
    }
    if (Next == mQueue.end()) {
      return;
    }
    EventRecord *Record = *Next;
    mQueue.erase(Next);
    // Both flags are reset before the call, so that a notify function can signal its own event
    // again and have it queued anew.
    Record->Queued = false;
    if (Record->Info.Type & EVT_NOTIFY_SIGNAL) {
      Record->Info.Signaled = false;
    }
    mPlatform.Images().CheckCallTarget((const void *)Record->Info.NotifyFunction,
                                       "the notify function of " + EventName(Record));
    EFI_TPL Saved = mTpl;
    mTpl = Record->Info.NotifyTpl;
    Record->Info.NotifyFunction(Record, Record->Info.NotifyContext);
    // The saved level comes back even if the notify function left the TPL changed.
    mTpl = Saved;
  }
}

EFI_STATUS EventServices::CloseEvent(EFI_EVENT Event) {
  EventRecord *Record = Lookup(Event);
  if (Record == nullptr) {
    mBadCloses.push_back(Event);
    return EFI_INVALID_PARAMETER;
  }
  Record->Open = false;
  // A notify still pending is dropped, so it does not run after the close.
  if (Record->Queued) {
    mQueue.erase(std::find(mQueue.begin(), mQueue.end(), Record));
    Record->Queued = false;
  }
  if (mOnClose != nullptr) {
    mOnClose(mPlatform, Event);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EventServices::CheckEvent(EFI_EVENT Event) {
  EventRecord *Record = Lookup(Event);
  if (Record == nullptr || (Record->Info.Type & EVT_NOTIFY_SIGNAL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Info.Signaled && (Record->Info.Type & EVT_NOTIFY_WAIT)) {
    // A wait event's notify function gets the chance to signal it.
    Queue(*Record);
    // If the current TPL is not below the notify TPL, the function stays queued and this check
    // answers EFI_NOT_READY.
    DispatchAbove(mTpl);
  }
  // Open is tested again because the notify function may have closed the event. Success consumes
  // the signal, so the next check starts afresh.
  if (Record->Open && Record->Info.Signaled) {
    Record->Info.Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_TPL EventServices::RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = mTpl;
  if (NewTpl < mTpl || NewTpl > TPL_HIGH_LEVEL) {
    mPlatform.Problem("RaiseTPL(" + std::to_string(NewTpl) + ") at TPL " + std::to_string(mTpl));
    return Old;
  }
  mTpl = NewTpl;
  return Old;
}

VOID EventServices::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > mTpl) {
    mPlatform.Problem("RestoreTPL(" + std::to_string(OldTpl) + ") at the lower TPL " + std::to_string(mTpl));
    return;
  }
  mTpl = OldTpl;
  // Lowering the TPL releases waiting notifies: going from 16 to 4 runs a queued one at 8 before
  // this returns.
  DispatchAbove(mTpl);
}

std::vector<EventInfo> EventServices::OpenEvents() const {
  std::vector<EventInfo> Result;
  for (const auto &Record : mEvents) {
    if (Record->Open) {
      Result.push_back(Record->Info);
    }
  }
  return Result;
}

}  // namespace emu
