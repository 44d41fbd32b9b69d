// SPDX-License-Identifier: BSD-2-Clause-Patent
// Formatted text: the format engine, its fixed-purpose front ends and
// positioned console output. Output never runs past the buffer and is
// terminated whenever the buffer holds at least one character; every routine
// returns the number of characters stored before the terminator.
#pragma once

#include "Uefi/UefiBaseType.h"

// Flags word. Callers pass only OutputUcs2 and FormatUcs2; the rest is the
// engine's own per-directive state.
inline constexpr UINTN AlignLeft = 0x0001;
inline constexpr UINTN ShowSign = 0x0002;
inline constexpr UINTN SpaceForSign = 0x0004;
inline constexpr UINTN GroupThousands = 0x0008;
inline constexpr UINTN Arg64 = 0x0010;
inline constexpr UINTN ZeroFill = 0x0020;
inline constexpr UINTN OutputUcs2 = 0x0040;
inline constexpr UINTN Hex = 0x0080;
inline constexpr UINTN FormatUcs2 = 0x0100;
inline constexpr UINTN HasWidth = 0x0200;
inline constexpr UINTN ArgUcs2 = 0x0400;
inline constexpr UINTN HasPrecision = 0x0800;
inline constexpr UINTN ArgReversed = 0x1000;

// BufferSize is in characters (8-bit or UCS-2 as OutputUcs2 says), terminator
// included. Directives: d x X p s S a c g t r, flags '-' '+' ' ' ',' '0',
// width and precision as digits or '*' (a UINTN argument), 'l'/'L' for 64-bit.
UINTN FormatCore(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, VA_LIST ArgList);
UINTN FormatWithFlags(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, ...);

// UCS-2 format into a UCS-2 buffer; BufferSize in bytes, halved to characters.
UINTN FormatUcs2V(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST ArgList);
// 8-bit format into an 8-bit buffer; BufferSize in bytes.
UINTN FormatAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);

// Column all-ones writes at the cursor (Row is then ignored). Text appears in
// the console's current attribute. Output longer than 32767 characters is cut;
// without a console nothing is written; when no work buffer can be had
// nothing is written and 0 is returned.
inline constexpr UINTN PrintAtCurrentPosition = ~(UINTN)0;
UINTN PrintAt(UINTN Column, UINTN Row, const CHAR16 *Format, ...);
