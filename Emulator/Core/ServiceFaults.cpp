// SPDX-License-Identifier: BSD-2-Clause-Patent
// Per-service call counting and error injection.
#include "Core/ServiceFaults.h"

#include <algorithm>
#include <unordered_map>

#include "Core/Guid.h"
#include "Core/Platform.h"

namespace emu {

// Counts calls to named services and decides which of them get an injected error. Services()
// builds the name list once, and a name's position there is its index in mCalls; names outside the
// list are counted in a map. Fail() checks a name and queues a rule, then Check() counts each
// call, advances the matching rules and returns the status of the first that fires. Clear() drops
// the rules but keeps the call counts and the injected total.
const std::vector<std::string> &ServiceFaults::Services() {
  static const std::vector<std::string> Names = {
      "AllocatePages", "FreePages", "GetMemoryMap", "AllocatePool", "FreePool", "CreateEvent", "CreateEventEx",
      "SignalEvent", "CloseEvent", "CheckEvent", "InstallProtocolInterface", "ReinstallProtocolInterface",
      "UninstallProtocolInterface", "HandleProtocol", "RegisterProtocolNotify", "LocateHandle",
      "InstallConfigurationTable", "OpenProtocol", "ProtocolsPerHandle", "LocateHandleBuffer", "LocateProtocol",
      "InstallMultipleProtocolInterfaces", "UninstallMultipleProtocolInterfaces", "CalculateCrc32", "Stall",
      "GetVariable", "SetVariable", "GetNextVariableName", "OutputString", "QueryMode", "SetMode", "SetAttribute",
      "ClearScreen", "SetCursorPosition", "EnableCursor", "ReadKeyStroke",
      // Peers of the platform work.
      "NewPackageList", "RemovePackageList", "GetString", "SetString", "GetLanguages", "SetMemorySpaceAttributes",
      "ReportStatusCode", "Communicate", "InSmm", "GetSmstLocation", "SmmAllocatePool", "SmmFreePool",
      "SmmInstallProtocolInterface", "SmmLocateProtocol", "SmmRegisterProtocolNotify", "RegisterPointer",
      "UnregisterPointer"};
  static const std::vector<std::string> All = [] {
    std::vector<std::string> List = Names;
    // Both PCD protocols: PCD_PROTOCOL's members, then EFI_PCD_PROTOCOL's as "Pcd.Pi.<member>".
    const char *Sizes[] = {"8", "16", "32", "64", "Ptr", "Bool"};
    // Both prefixes get 6 plain members and 12 typed ones, 18 in all. "Pcd." adds GetSizeEx and 12
    // typed Ex names for 31, so this loop appends 49 names.
    for (const char *Prefix : {"Pcd.", "Pcd.Pi."}) {
      std::vector<std::string> Members = {"SetSku",         "GetSize",      "CallbackOnSet",
                                          "CancelCallback", "GetNextToken", "GetNextTokenSpace"};
      for (const char *Size : Sizes) {
        Members.push_back(std::string("Get") + Size);
        Members.push_back(std::string("Set") + Size);
      }
      // Converted to a string so that the text is compared, not the addresses of two literals.
      if (std::string(Prefix) == "Pcd.") {
        Members.push_back("GetSizeEx");
        for (const char *Size : Sizes) {
          Members.push_back(std::string("Get") + Size + "Ex");
          Members.push_back(std::string("Set") + Size + "Ex");
        }
      }
      for (const std::string &Member : Members) {
        List.push_back(Prefix + Member);
      }
    }
    return List;
  }();
  return All;
}

// The keys are views into the strings owned by Services(), so that list must never change once
// this index is built.
static const std::unordered_map<std::string_view, size_t> &ServiceIndex() {
  static const std::unordered_map<std::string_view, size_t> Index = [] {
    std::unordered_map<std::string_view, size_t> Map;
    const auto &Names = ServiceFaults::Services();
    for (size_t I = 0; I < Names.size(); I++) {
      Map.emplace(Names[I], I);
    }
    return Map;
  }();
  return Index;
}

uint64_t &ServiceFaults::Counter(std::string_view Service) {
  const uint64_t *Known = FindCounter(Service);
  // An unlisted name gets a zero counter on its first call. The cast is sound because this method
  // is not const, so the counter found is writable.
  return Known != nullptr ? *const_cast<uint64_t *>(Known) : mOtherCalls[std::string(Service)];
}

const uint64_t *ServiceFaults::FindCounter(std::string_view Service) const {
  auto It = ServiceIndex().find(Service);
  if (It != ServiceIndex().end()) {
    // In range because mCalls is sized from the same list that the index was built from.
    return &mCalls[It->second];
  }
  auto Other = mOtherCalls.find(Service);
  return Other != mOtherCalls.end() ? &Other->second : nullptr;
}

void ServiceFaults::RequireKnown(const std::string &Service) {
  const auto &Names = ServiceFaults::Services();
  if (std::find(Names.begin(), Names.end(), Service) == Names.end()) {
    mPlatform.Fatal("fault injection: no service named \"" + Service + "\"");
  }
}

void ServiceFaults::Fail(const std::string &Service, EFI_STATUS Status, uint64_t Nth, bool FromThenOn,
                         const EFI_GUID *Guid) {
  RequireKnown(Service);
  // Seen starts at 0, so Nth counts from the moment the rule is added: after five calls, a rule
  // with Nth 2 hits the seventh. An Nth of 0 is taken as 1.
  Fault F{Service, Status, Nth == 0 ? 1 : Nth, FromThenOn, std::nullopt};
  if (Guid != nullptr) {
    F.Guid = *Guid;
  }
  mFaults.push_back(F);
}

void ServiceFaults::Clear() { mFaults.clear(); }

EFI_STATUS ServiceFaults::Check(const char *Service, const EFI_GUID *Guid) {
  Counter(Service)++;
  EFI_STATUS Result = EFI_SUCCESS;
  // The loop goes on after a rule fires, so every matching rule counts this call and later rules
  // keep their place.
  for (Fault &F : mFaults) {
    if (F.Service != Service) {
      continue;
    }
    if (F.Guid && (Guid == nullptr || !SameGuid(*F.Guid, *Guid))) {
      continue;
    }
    F.Seen++;
    // With Nth 3, a single-shot rule fires on the third matching call only, while FromThenOn fires
    // on the third and all later ones.
    bool Fire = F.FromThenOn ? F.Seen >= F.Nth : F.Seen == F.Nth;
    // When several rules fire on one call, the one added first wins; a single-shot rule that loses
    // is used up all the same.
    if (Fire && Result == EFI_SUCCESS) {
      Result = F.Status;
    }
  }
  if (Result != EFI_SUCCESS) {
    mInjected++;
  }
  return Result;
}

EFI_STATUS ServiceFaults::CheckCurrent(const char *Service, const EFI_GUID *Guid) {
  return Platform::Exists() ? Platform::Current().Faults().Check(Service, Guid) : EFI_SUCCESS;
}

// Includes calls that were made to fail. A misspelled name gives 0, just like a service that was
// never called.
uint64_t ServiceFaults::Calls(const std::string &Service) const {
  const uint64_t *Count = FindCounter(Service);
  return Count == nullptr ? 0 : *Count;
}

}  // namespace emu
