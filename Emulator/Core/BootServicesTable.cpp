// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_BOOT_SERVICES of the emulated platform: every member is an EFIAPI entry
// that checks for an injected fault and passes the call to the platform's
// services. Members the driver has no business calling return EFI_UNSUPPORTED.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/Platform.h"

namespace emu {

namespace {

// Fills a boot services table with functions that look up the current Platform on each call and
// hand the work to it or to its memory, event or protocol service. Where an entry uses
// FAULT_CHECK, a status injected for that entry is returned first and the service never sees the
// call. Entries that allocate or free memory also report calls made during an exit-boot-services
// notify. The variadic protocol entries gather their whole list of pairs before the fault check.
// The entries keep no state of their own between calls.
Platform &P() { return Platform::Current(); }

// Returns from the enclosing function, so it fits only entries that return EFI_STATUS. The
// do-while makes it a single statement that takes a semicolon. Guid is the protocol, table or
// event group the call concerns, or null where there is none.
#define FAULT_CHECK(Name, Guid)                            \
  do {                                                     \
    EFI_STATUS Injected_ = P().Faults().Check(Name, Guid); \
    if (Injected_ != EFI_SUCCESS) {                        \
      return Injected_;                                    \
    }                                                      \
  } while (0)

// Exit-boot-services notify functions may not allocate or free memory.
void CheckAllocationAllowed(const char *Service) {
  // There is no status to give back: when Problem returns, the entry goes on to its fault check
  // and the memory service.
  if (P().InExitBootServicesNotify()) {
    P().Problem(std::string(Service) + " called from an exit-boot-services notify function");
  }
}

// A forgotten terminator would otherwise walk the caller's stack for ever.
constexpr size_t kMaxProtocolPairs = 64;

// The two TPL entries have no fault check, since neither returns a status that could carry an
// injected failure.
EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) { return P().Events().RaiseTpl(NewTpl); }
VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) { P().Events().RestoreTpl(OldTpl); }

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  // Comes before the fault check, so a call from a notify function is reported even when an
  // injected fault then ends it.
  CheckAllocationAllowed("AllocatePages");
  FAULT_CHECK("AllocatePages", nullptr);
  // No argument is tested at this level; the memory service's status goes back to the driver as it
  // is.
  return P().Memory().AllocatePages(Type, MemoryType, Pages, Memory);
}
EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  CheckAllocationAllowed("FreePages");
  FAULT_CHECK("FreePages", nullptr);
  return P().Memory().FreePages(Memory, Pages);
}
EFI_STATUS EFIAPI GetMemoryMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey, UINTN *DescriptorSize,
                               UINT32 *DescriptorVersion) {
  // No allocation check is made here, because the map goes into a buffer the caller supplies.
  FAULT_CHECK("GetMemoryMap", nullptr);
  return P().Memory().GetMemoryMap(MapSize, Map, MapKey, DescriptorSize, DescriptorVersion);
}
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  CheckAllocationAllowed("AllocatePool");
  FAULT_CHECK("AllocatePool", nullptr);
  return P().Memory().AllocatePool(PoolType, Size, Buffer);
}
EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  CheckAllocationAllowed("FreePool");
  FAULT_CHECK("FreePool", nullptr);
  return P().Memory().FreePool(Buffer);
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event) {
  FAULT_CHECK("CreateEvent", nullptr);
  // The null event group is the one difference from CreateEventEx; both end in the same service
  // call.
  return P().Events().CreateEvent(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}
EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  // The group is handed to the check, which can thereby tell one CreateEventEx call from another.
  FAULT_CHECK("CreateEventEx", EventGroup);
  return P().Events().CreateEvent(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}
// The unsupported entries do not consult the fault injector, so a fault injected under SetTimer is
// never returned here.
EFI_STATUS EFIAPI SetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI WaitForEvent(UINTN, EFI_EVENT *, UINTN *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  FAULT_CHECK("SignalEvent", nullptr);
  return P().Events().SignalEvent(Event);
}
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  FAULT_CHECK("CloseEvent", nullptr);
  return P().Events().CloseEvent(Event);
}
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  FAULT_CHECK("CheckEvent", nullptr);
  return P().Events().CheckEvent(Event);
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  FAULT_CHECK("InstallProtocolInterface", Protocol);
  return P().Protocols().Install(Handle, Protocol, InterfaceType, Interface);
}
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  FAULT_CHECK("ReinstallProtocolInterface", Protocol);
  return P().Protocols().Reinstall(Handle, Protocol, OldInterface, NewInterface);
}
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  FAULT_CHECK("UninstallProtocolInterface", Protocol);
  return P().Protocols().Uninstall(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  FAULT_CHECK("HandleProtocol", Protocol);
  return P().Protocols().HandleProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  FAULT_CHECK("RegisterProtocolNotify", Protocol);
  return P().Protocols().RegisterNotify(Protocol, Event, Registration);
}
EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  FAULT_CHECK("LocateHandle", Protocol);
  return P().Protocols().LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}
EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *, EFI_DEVICE_PATH_PROTOCOL **, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  FAULT_CHECK("InstallConfigurationTable", Guid);
  // Configuration tables are kept by the Platform itself, not by the protocol service.
  return P().InstallConfigurationTable(Guid, Table);
}
EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StartImage(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Exit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  // Tested before NextMonotonicCount is called, so a bad call takes no number from the counter.
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = P().NextMonotonicCount();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  // An injected fault returns before AddStall, so a stall that fails adds no time to the
  // platform's account.
  FAULT_CHECK("Stall", nullptr);
  P().AddStall(Microseconds);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConnectController(EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  FAULT_CHECK("OpenProtocol", Protocol);
  return P().Protocols().OpenProtocol(Handle, Protocol, Interface, AgentHandle, ControllerHandle, Attributes);
}
// A caller gets EFI_UNSUPPORTED here even for an interface that OpenProtocol gave it.
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE, const EFI_GUID *, EFI_HANDLE, EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE, const EFI_GUID *, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **,
                                          UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  // The call concerns a handle and no particular protocol, so the check gets a null GUID.
  FAULT_CHECK("ProtocolsPerHandle", nullptr);
  return P().Protocols().ProtocolsPerHandle(Handle, ProtocolBuffer, ProtocolBufferCount);
}
EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  FAULT_CHECK("LocateHandleBuffer", Protocol);
  return P().Protocols().LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}
EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  FAULT_CHECK("LocateProtocol", Protocol);
  return P().Protocols().LocateProtocol(Protocol, Registration, Interface);
}

// Reads (GUID, interface) pairs up to the null GUID; false, reported as a
// problem of the caller Service, when there is no terminator in reach.
bool ReadPairs(const char *Service, __builtin_ms_va_list &Args,
               std::vector<std::pair<const EFI_GUID *, VOID *>> &Pairs) {
  for (;;) {
    // The GUID is read and tested before its interface, because the list ends in one lone null
    // with no interface behind it. Reading both at once would step past the end of the arguments.
    const EFI_GUID *Guid = __builtin_va_arg(Args, const EFI_GUID *);
    if (Guid == nullptr) {
      return true;
    }
    // Tested after the terminator, so 64 pairs followed by null are accepted and a 65th GUID is
    // refused, without reading its interface.
    if (Pairs.size() == kMaxProtocolPairs) {
      P().Problem(std::string(Service) + ": no terminating NULL within " + std::to_string(kMaxProtocolPairs) +
                  " pairs");
      return false;
    }
    // A null interface is kept as part of its pair; only a null GUID ends the list.
    VOID *Interface = __builtin_va_arg(Args, VOID *);
    Pairs.push_back({Guid, Interface});
  }
}

EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  std::vector<std::pair<const EFI_GUID *, VOID *>> Pairs;
  // EFIAPI functions here use the Microsoft x64 calling convention, so their variable arguments
  // need the ms_va builtins. The host's ordinary va_list follows another layout and would fetch
  // the wrong values.
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  bool Terminated = ReadPairs("InstallMultipleProtocolInterfaces", Args, Pairs);
  // Ended before the test below, so that both ways out of the function have closed the list.
  __builtin_ms_va_end(Args);
  // The pairs are complete before anything is installed, so an unterminated list leaves the
  // protocol database as it was.
  if (!Terminated) {
    return EFI_INVALID_PARAMETER;
  }
  // The first GUID stands for the whole list: for pairs A and B the check is given A. An empty
  // list gives null, because Pairs[0] would not exist; it still goes on to the service.
  FAULT_CHECK("InstallMultipleProtocolInterfaces", Pairs.empty() ? nullptr : Pairs[0].first);
  return P().Protocols().InstallMultiple(Handle, Pairs);
}

// Takes the handle by value, as it must exist already. The install entry takes a pointer so that a
// newly made handle can be written back to the caller.
EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  std::vector<std::pair<const EFI_GUID *, VOID *>> Pairs;
  __builtin_ms_va_list Args;
  __builtin_ms_va_start(Args, Handle);
  bool Terminated = ReadPairs("UninstallMultipleProtocolInterfaces", Args, Pairs);
  __builtin_ms_va_end(Args);
  if (!Terminated) {
    return EFI_INVALID_PARAMETER;
  }
  // As on installing, a fault meant for this call has to name the first protocol of the list, not
  // a later one.
  FAULT_CHECK("UninstallMultipleProtocolInterfaces", Pairs.empty() ? nullptr : Pairs[0].first);
  return P().Protocols().UninstallMultiple(Handle, Pairs);
}

EFI_STATUS EFIAPI CalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc) {
  // Placed before the argument test, so an injected status wins over EFI_INVALID_PARAMETER.
  FAULT_CHECK("CalculateCrc32", nullptr);
  // A size of zero is an error, not a checksum over nothing, and leaves the caller's Crc
  // untouched.
  if (Data == nullptr || DataSize == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}
// Uses memmove because callers of CopyMem may pass overlapping buffers, which memcpy does not
// allow.
VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length) { std::memmove(Destination, Source, Length); }
VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) { std::memset(Buffer, Value, Size); }

}  // namespace

// Sets the members after the table's header and leaves the header itself to the caller. Assigning
// by name keeps each service in its place whatever the order of these lines, and the compiler
// rejects an entry whose signature or calling convention differs from its member. A new service
// needs both its function above and a line here.
void FillBootServices(EFI_BOOT_SERVICES &T) {
  T.RaiseTPL = RaiseTpl;
  T.RestoreTPL = RestoreTpl;
  T.AllocatePages = AllocatePages;
  T.FreePages = FreePages;
  T.GetMemoryMap = GetMemoryMap;
  T.AllocatePool = AllocatePool;
  T.FreePool = FreePool;
  T.CreateEvent = CreateEvent;
  T.SetTimer = SetTimer;
  T.WaitForEvent = WaitForEvent;
  T.SignalEvent = SignalEvent;
  T.CloseEvent = CloseEvent;
  T.CheckEvent = CheckEvent;
  T.InstallProtocolInterface = InstallProtocolInterface;
  T.ReinstallProtocolInterface = ReinstallProtocolInterface;
  T.UninstallProtocolInterface = UninstallProtocolInterface;
  T.HandleProtocol = HandleProtocol;
  // A plain data pointer and not a service; setting it avoids a stray value if the table was not
  // cleared beforehand.
  T.Reserved = nullptr;
  T.RegisterProtocolNotify = RegisterProtocolNotify;
  T.LocateHandle = LocateHandle;
  T.LocateDevicePath = LocateDevicePath;
  T.InstallConfigurationTable = InstallConfigurationTable;
  T.LoadImage = LoadImage;
  T.StartImage = StartImage;
  T.Exit = Exit;
  T.UnloadImage = UnloadImage;
  T.ExitBootServices = ExitBootServices;
  T.GetNextMonotonicCount = GetNextMonotonicCount;
  T.Stall = Stall;
  T.SetWatchdogTimer = SetWatchdogTimer;
  T.ConnectController = ConnectController;
  T.DisconnectController = DisconnectController;
  T.OpenProtocol = OpenProtocol;
  T.CloseProtocol = CloseProtocol;
  T.OpenProtocolInformation = OpenProtocolInformation;
  T.ProtocolsPerHandle = ProtocolsPerHandle;
  T.LocateHandleBuffer = LocateHandleBuffer;
  T.LocateProtocol = LocateProtocol;
  T.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  T.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  T.CalculateCrc32 = CalculateCrc32;
  T.CopyMem = CopyMem;
  T.SetMem = SetMem;
  T.CreateEventEx = CreateEventEx;
}

}  // namespace emu
