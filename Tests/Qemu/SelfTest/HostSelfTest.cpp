// SPDX-License-Identifier: BSD-2-Clause-Patent
// The self-test tables on the host, on the default emulated platform: the
// same vectors and marker lines as the self-test image prints on real
// firmware, so that the QEMU scenario can compare the two line by line.
// Exit status 1 when a vector fails.
#include <cstdio>

#include "Platforms/DefaultPlatform.h"
#include "SelfTests.h"
#include "ServiceSteps.h"

namespace {

unsigned gChecks = 0;

void ReportLine(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result) {
  gChecks++;
  std::printf("@@FUS CHECK %s %s %s\n", Passed ? "PASS" : "FAIL", Name, Result);
}

}  // namespace

int main() {
  emu::Platform Machine;
  emu::SetUpDefaultPlatform(Machine);
  StartServiceSteps(Machine.SystemTable());
  UINTN Failed = RunSelfTests(ReportLine);
  std::printf("@@FUS DONE selftest checks=%u failed=%u\n", gChecks, (unsigned)Failed);
  return Failed == 0 ? 0 : 1;
}
