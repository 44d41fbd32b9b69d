// SPDX-License-Identifier: BSD-2-Clause-Patent
// Recording status-code protocol.
#include "Firmware/StatusCodeRecorder.h"

#include <cstdio>
#include <cstdlib>

#include "ServiceFaults.h"

namespace emu {

namespace {
StatusCodeRecorder *sCurrent = nullptr;
}

StatusCodeRecorder::StatusCodeRecorder() : mProtocol{Report}, mPrevious(sCurrent) { sCurrent = this; }
StatusCodeRecorder::~StatusCodeRecorder() { sCurrent = mPrevious; }

EFI_STATUS StatusCodeRecorder::Install(EFI_BOOT_SERVICES *BootServices) {
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &mProtocol);
}

EFI_STATUS EFIAPI StatusCodeRecorder::Report(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                             const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  if (sCurrent == nullptr) {
    std::fprintf(stderr, "status code reported with no emulated status-code recorder\n");
    std::abort();
  }
  if (EFI_STATUS Fault = ServiceFaults::CheckCurrent("ReportStatusCode", CallerId); Fault != EFI_SUCCESS) {
    return Fault;
  }
  EFI_GUID Caller{};
  if (CallerId != nullptr) {
    Caller = *CallerId;
  }
  sCurrent->mReports.push_back({Type, Value, Instance, CallerId != nullptr, Caller, Data});
  return EFI_SUCCESS;
}

}  // namespace emu
