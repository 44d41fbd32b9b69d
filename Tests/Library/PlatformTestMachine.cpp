// SPDX-License-Identifier: BSD-2-Clause-Patent
// Set-up of the platform libraries' test machine.
#include "PlatformTestMachine.h"

#include "ExitBootTracking/ExitBootTracking.h"
#include "FirmwareServices/FirmwareServices.h"
#include "HostBus.h"
#include "Pcd/PcdAccess.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "S3BootScript/S3BootScript.h"
#include "SharedListHead/SharedListHead.h"
#include "StatusCodeReport/StatusCodeReport.h"
#include "TscTimer/TscTimer.h"

namespace platformtest {

PlatformTestMachine::PlatformTestMachine(const emu::PeerOptions &Options) {
  Machine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
  Peers = emu::PlatformPeers::Install(Machine, Options);
  HalHostConnect(Machine.Bus().HostTable());
  ResetPlatformGlobals(Machine);
  ImageHandle = MakeImageHandle(EfiBootServicesCode);
}

EFI_HANDLE PlatformTestMachine::MakeImageHandle(EFI_MEMORY_TYPE CodeType) {
  LoadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  LoadedImage.SystemTable = Machine.SystemTable();
  LoadedImage.ImageCodeType = CodeType;
  LoadedImage.ImageDataType = CodeType == EfiRuntimeServicesCode ? EfiRuntimeServicesData : EfiBootServicesData;
  EFI_HANDLE Handle = nullptr;
  Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE,
                                                   &LoadedImage);
  return Handle;
}

void ResetPlatformGlobals(emu::Platform &Machine) {
  ServiceTablesStartup(nullptr, Machine.SystemTable());
  RuntimeServicesStartup(nullptr, Machine.SystemTable());
  DxeServicesStartup(nullptr, Machine.SystemTable());
  gPcdProtocol = nullptr;
  gPiPcdProtocol = nullptr;
  gStatusCodeProtocol = nullptr;
  gPointerConversion = nullptr;
  gIsRuntimeImage = 0;
  gPointerConversionNotifyEvent = nullptr;
  gFixedRuntimeAddress = 0;  // start-up gives it its value
  gRuntimeServicesCopy = nullptr;
  gExitBootNotifyEvent = nullptr;
  gBootServicesEnded = 0;
  gVariableSmst = nullptr;
  gSmmVariableProtocol = nullptr;
  gSharedListHead = nullptr;
  gBootScriptState = nullptr;
  gSmmBootScriptState = nullptr;
  gSavedScriptLength = 0;
  gDxeReadyToLockEvent = nullptr;
  gTscFrequency = 0;
}

}  // namespace platformtest
