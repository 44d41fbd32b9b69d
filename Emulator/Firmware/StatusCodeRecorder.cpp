// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recording status-code protocol.
#include "Firmware/StatusCodeRecorder.h"

#include "Core/Platform.h"
#include "Core/ServiceFaults.h"

namespace emu {

// Keeps a log of the status codes that firmware reports through the protocol. Install links the
// recorder to a platform before publishing mProtocol, because Report is static, gets no object
// pointer and finds its recorder through the current platform. Accepted reports are appended to
// mReports in call order.
StatusCodeRecorder::StatusCodeRecorder() : mProtocol{Report}, mLink(*this) {}

EFI_STATUS StatusCodeRecorder::Install(Platform &Machine) {
  mLink.To(Machine);
  EFI_HANDLE Handle = nullptr;
  return Machine.BootServices()->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                                          EFI_NATIVE_INTERFACE, &mProtocol);
}

EFI_STATUS EFIAPI StatusCodeRecorder::Report(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                             const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  StatusCodeRecorder &Self =
      Platform::CurrentPeer<StatusCodeRecorder>("status code reported with no emulated status-code recorder");
  // An injected fault returns here, so that call leaves no entry in the log.
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("ReportStatusCode", CallerId); Fault != EFI_SUCCESS) {
    return Fault;
  }
  // A null CallerId is stored as a zeroed GUID, which HasCallerId tells apart from a real one.
  EFI_GUID Caller{};
  if (CallerId != nullptr) {
    Caller = *CallerId;
  }
  Self.mReports.push_back({Type, Value, Instance, CallerId != nullptr, Caller, Data});
  return EFI_SUCCESS;
}

}  // namespace emu
