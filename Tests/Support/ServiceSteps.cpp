// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ServiceSteps.h"

#include "Chains.h"

void StartServiceSteps(EFI_SYSTEM_TABLE *SystemTable, EFI_HANDLE ImageHandle) {
  static const CHAIN_ROUTINE Steps[] = {SERVICE_STARTUP_STEPS};
  for (CHAIN_ROUTINE Step : Steps) {
    Step(ImageHandle, SystemTable);
  }
}
