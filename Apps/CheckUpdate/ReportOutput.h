// SPDX-License-Identifier: BSD-2-Clause-Patent
// check-update's two ways of telling the result: lines for people, and one
// JSON object (the same facts) for scripts.
#pragma once

#include <string>

#include "UpdateCheck.h"

std::string ReportText(const std::string &Path, const UpdateReport &Report);
std::string ReportJson(const std::string &Path, const UpdateReport &Report);
