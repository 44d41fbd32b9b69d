// SPDX-License-Identifier: BSD-2-Clause-Patent
// Self-tests of the driver's libraries that run inside a real image, built
// with the image's own flags and calling convention (the host tests run them
// in the host's, whose variadic calls differ), and on the host as well: the
// format engine in every combination of format and output width, the BVDT
// reader on the build's default table, update-image validation and the
// encoding of boot-script entries. Each vector goes through one checking
// routine that reports its name, its verdict and its result as text, so that
// the two runs can be compared line for line.
#pragma once

#include "Uefi/UefiBaseType.h"

// Passed: the result is the one the vector expects. Result: what the code gave, as 8-bit text.
typedef VOID (*SELF_TEST_REPORT)(BOOLEAN Passed, const CHAR8 *Name, const CHAR8 *Result);

// Runs every table; returns the number of vectors that failed. Needs the
// firmware-service globals set (boot services for the boot-script pages) and
// the default BVDT at its fixed address.
UINTN RunSelfTests(SELF_TEST_REPORT Report);
