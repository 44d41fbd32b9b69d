// SPDX-License-Identifier: BSD-2-Clause-Patent
// Whether this code runs in SMM: asked of EFI_SMM_BASE2_PROTOCOL.InSmm; a
// missing protocol counts as running outside SMM. The one such test of the
// driver; every library that needs it includes this header.
#pragma once

#include "Protocol/SmmBase2.h"

BOOLEAN IsInSmm(VOID);

// The protocol, or null when it cannot be located.
EFI_SMM_BASE2_PROTOCOL *LocateSmmBase2(VOID);
