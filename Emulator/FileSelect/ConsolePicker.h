// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated provider's selection dialog: a list of files drawn on the
// firmware console and answered with console keys (a number or a typed path,
// ENTER; ESC cancels, which fails the selection with EFI_ABORTED). A path that
// cannot be delivered (missing, not a regular file, larger than
// kLargestUpdateFile) is not chosen: the dialog says why and goes on.
#pragma once

#include <string>
#include <vector>

#include "FileSelect/FileSelectProvider.h"

namespace emu {

// Draws, reads keys until a choice is made, restores the console attribute
// and cursor visibility; the screen redraws itself afterwards. The chosen
// file is read before the dialog closes and delivered as read.
FileChoice PickFileOnConsole(EFI_SYSTEM_TABLE *SystemTable, const std::vector<std::string> &Files);
// The file at Path, read now; when it cannot be read (gone, grown past the
// limit, no longer a regular file) the dialog opens with Path typed and the
// reason below it, as for a typed path.
FileChoice OfferFileOnConsole(EFI_SYSTEM_TABLE *SystemTable, const std::string &Path,
                              const std::vector<std::string> &Files);

}  // namespace emu
