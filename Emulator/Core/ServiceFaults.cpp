// SPDX-License-Identifier: BSD-2-Clause-Patent
// Per-service call counting and error injection.
#include "ServiceFaults.h"

#include <algorithm>

#include "Guid.h"
#include "Platform.h"

namespace emu {

const std::vector<std::string> &ServiceFaults::Services() {
  static const std::vector<std::string> Names = {
      "AllocatePages", "FreePages", "GetMemoryMap", "AllocatePool", "FreePool", "CreateEvent", "CreateEventEx",
      "SignalEvent", "CloseEvent", "CheckEvent", "InstallProtocolInterface", "ReinstallProtocolInterface",
      "UninstallProtocolInterface", "HandleProtocol", "RegisterProtocolNotify", "LocateHandle",
      "InstallConfigurationTable", "OpenProtocol", "ProtocolsPerHandle", "LocateHandleBuffer", "LocateProtocol",
      "InstallMultipleProtocolInterfaces", "UninstallMultipleProtocolInterfaces", "CalculateCrc32", "Stall",
      "GetVariable", "SetVariable", "GetNextVariableName", "OutputString", "QueryMode", "SetMode", "SetAttribute",
      "ClearScreen", "SetCursorPosition", "EnableCursor", "ReadKeyStroke"};
  return Names;
}

static void RequireKnown(const std::string &Service) {
  const auto &Names = ServiceFaults::Services();
  if (std::find(Names.begin(), Names.end(), Service) == Names.end()) {
    Platform::Current().Fatal("fault injection: no service named \"" + Service + "\"");
  }
}

void ServiceFaults::Fail(const std::string &Service, EFI_STATUS Status, uint64_t Nth, bool FromThenOn,
                         const EFI_GUID *Guid) {
  RequireKnown(Service);
  Fault F{Service, Status, Nth == 0 ? 1 : Nth, FromThenOn, std::nullopt};
  if (Guid != nullptr) {
    F.Guid = *Guid;
  }
  mFaults.push_back(F);
}

void ServiceFaults::Clear() { mFaults.clear(); }

EFI_STATUS ServiceFaults::Check(const char *Service, const EFI_GUID *Guid) {
  mCalls[Service]++;
  EFI_STATUS Result = EFI_SUCCESS;
  for (Fault &F : mFaults) {
    if (F.Service != Service) {
      continue;
    }
    if (F.Guid && (Guid == nullptr || !SameGuid(*F.Guid, *Guid))) {
      continue;
    }
    F.Seen++;
    bool Fire = F.FromThenOn ? F.Seen >= F.Nth : F.Seen == F.Nth;
    if (Fire && Result == EFI_SUCCESS) {
      Result = F.Status;
    }
  }
  if (Result != EFI_SUCCESS) {
    mInjected++;
  }
  return Result;
}

uint64_t ServiceFaults::Calls(const std::string &Service) const {
  auto It = mCalls.find(Service);
  return It == mCalls.end() ? 0 : It->second;
}

}  // namespace emu
