// SPDX-License-Identifier: BSD-2-Clause-Patent
// The format engine's 8-bit front end taken from FormatEngineImage.efi: the
// engine's sources built with the image's compile and link flags into a small
// PE image, mapped here, relocated, and called in the Microsoft x64 calling
// convention that the image's code uses.
#pragma once

#include <cstdint>

typedef uint64_t(__attribute__((ms_abi)) * IMAGE_FORMAT_ASCII)(char *Buffer, uint64_t BufferSize, const char *Format,
                                                               ...);

// Null when the image is missing or not the expected one.
IMAGE_FORMAT_ASCII LoadImageFormatEngine(const char *Path);
