// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_STATUS_CODE_PROTOCOL that records every report. The member carries no
// context: it serves the recorder the current platform installed last.
#pragma once

#include <vector>

#include "Core/Platform.h"
#include "Core/RecordLog.h"
#include "Protocol/StatusCode.h"
#include "Uefi/UefiTables.h"

namespace emu {

struct StatusCodeReport {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  bool HasCallerId;
  EFI_GUID CallerId;
  const EFI_STATUS_CODE_DATA *Data;
};

class StatusCodeRecorder {
 public:
  StatusCodeRecorder();
  StatusCodeRecorder(const StatusCodeRecorder &) = delete;
  StatusCodeRecorder &operator=(const StatusCodeRecorder &) = delete;

  EFI_STATUS Install(Platform &Machine);
  const std::vector<StatusCodeReport> &Reports() const { return mReports; }
  void Clear() { mReports.clear(); }
  EFI_STATUS_CODE_PROTOCOL *Protocol() { return &mProtocol; }

 private:
  static EFI_STATUS EFIAPI Report(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                  const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data);
  EFI_STATUS_CODE_PROTOCOL mProtocol;
  RecordLog<StatusCodeReport> mReports;
  PeerLink<StatusCodeRecorder> mLink;
};

}  // namespace emu
