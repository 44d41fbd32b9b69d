// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver start-up chain's service steps, for tests, fuzz targets and
// benchmarks that drive the libraries without loading the driver: the steps
// are the chain's own (SERVICE_STARTUP_STEPS in Driver/Chains.h), run in its
// order, so no harness states that order again. What a harness relies on:
// these steps come first in the chain and call no firmware service, so they
// may run on a platform whose peers are not all installed yet, and any
// library's own start-up may follow them as the chain's later steps do.
#pragma once

#include "Uefi/UefiTables.h"

// The libraries take SystemTable's service tables (ImageHandle as the
// driver's own handle), and status codes and PCD forget what they located on
// an earlier platform.
void StartServiceSteps(EFI_SYSTEM_TABLE *SystemTable, EFI_HANDLE ImageHandle = nullptr);
