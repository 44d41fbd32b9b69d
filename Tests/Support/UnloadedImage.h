// SPDX-License-Identifier: BSD-2-Clause-Patent
// After an unload (or a failed load) nothing that other firmware can reach may
// still point into the image: open events' notify functions, protocol
// interfaces, configuration tables, pointers registered for conversion.
#pragma once

#include <string>
#include <vector>

#include "Core/Platform.h"
#include "Platforms/PlatformPeers.h"

namespace emu {

// One line for each thing that still points into an unloaded image.
inline std::vector<std::string> PointersIntoUnloadedImage(Platform &Machine) {
  std::vector<std::string> Found;
  for (const EventInfo &Event : Machine.Events().OpenEvents()) {
    if (Machine.Images().InUnloadedImage(reinterpret_cast<const void *>(Event.NotifyFunction))) {
      Found.push_back("an open event's notify function lies in the unloaded image");
    }
  }
  for (EFI_HANDLE Handle : Machine.Protocols().Handles()) {
    for (const EFI_GUID &Guid : Machine.Protocols().ProtocolsOn(Handle)) {
      for (const auto &Instance : Machine.Protocols().Instances(Guid)) {
        if (Machine.Images().InUnloadedImage(Instance.Interface)) {
          Found.push_back("a protocol interface lies in the unloaded image");
        }
      }
    }
  }
  EFI_SYSTEM_TABLE *St = Machine.SystemTable();
  for (UINTN I = 0; I < St->NumberOfTableEntries; I++) {
    if (Machine.Images().InUnloadedImage(St->ConfigurationTable[I].VendorTable)) {
      Found.push_back("a configuration table lies in the unloaded image");
    }
  }
  if (auto Peers = PlatformPeers::Of(Machine)) {
    for (VOID **Address : Peers->PointerConversion.Registered()) {
      if (Machine.Images().InUnloadedImage(Address)) {
        Found.push_back("a pointer registered for conversion lies in the unloaded image");
      }
    }
  }
  return Found;
}

}  // namespace emu
