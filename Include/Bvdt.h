// SPDX-License-Identifier: BSD-2-Clause-Patent
// The BIOS version/date table (BVDT): the identity record every BIOS image
// carries, at a fixed address in the running BIOS's flash and somewhere inside
// an update image. Text is 8-bit ASCII, zero-terminated; date and time bytes
// are two-digit packed BCD. The table's size is BvdtSize (BuildSettings.h).
#pragma once

#include "Uefi/UefiBaseType.h"

// At offset 0, without a terminator; how the table is found inside an image.
inline constexpr CHAR8 BvdtSignature[] = "$BVDT$";
inline constexpr UINTN BvdtSignatureLength = 6;

typedef struct {
  CHAR8 Signature[6];
  UINT8 BuildYear;  // minus 2000
  UINT8 BuildMonth;
  UINT8 BuildDay;
  UINT8 Reserved1;
  UINT8 BuildHour;
  UINT8 BuildMinute;
  UINT8 BuildSecond;
  UINT8 Reserved2;
  CHAR8 BiosVersion[25];
  CHAR8 ProductName[26];
  CHAR8 CcbVersion[282];
  // Extension area to the end of the table.
} BVDT_HEADER;

inline constexpr UINTN BvdtBuildYearOffset = 6;
inline constexpr UINTN BvdtBuildMonthOffset = 7;
inline constexpr UINTN BvdtBuildDayOffset = 8;
inline constexpr UINTN BvdtBuildHourOffset = 10;
inline constexpr UINTN BvdtBuildMinuteOffset = 11;
inline constexpr UINTN BvdtBuildSecondOffset = 12;
inline constexpr UINTN BvdtBiosVersionOffset = 14;
inline constexpr UINTN BvdtProductNameOffset = 39;
inline constexpr UINTN BvdtCcbVersionOffset = 65;
inline constexpr UINTN BvdtExtensionOffset = 347;

static_assert(OFFSET_OF(BVDT_HEADER, BuildYear) == BvdtBuildYearOffset, "BVDT build year");
static_assert(OFFSET_OF(BVDT_HEADER, BuildMonth) == BvdtBuildMonthOffset, "BVDT build month");
static_assert(OFFSET_OF(BVDT_HEADER, BuildDay) == BvdtBuildDayOffset, "BVDT build day");
static_assert(OFFSET_OF(BVDT_HEADER, BuildHour) == BvdtBuildHourOffset, "BVDT build hour");
static_assert(OFFSET_OF(BVDT_HEADER, BuildMinute) == BvdtBuildMinuteOffset, "BVDT build minute");
static_assert(OFFSET_OF(BVDT_HEADER, BuildSecond) == BvdtBuildSecondOffset, "BVDT build second");
static_assert(OFFSET_OF(BVDT_HEADER, BiosVersion) == BvdtBiosVersionOffset, "BVDT BIOS version");
static_assert(OFFSET_OF(BVDT_HEADER, ProductName) == BvdtProductNameOffset, "BVDT product name");
static_assert(OFFSET_OF(BVDT_HEADER, CcbVersion) == BvdtCcbVersionOffset, "BVDT CCB version");
static_assert(sizeof(BVDT_HEADER) == BvdtExtensionOffset, "BVDT extension area");

// Extension strings, each optional, packed back to back from offset 347 in
// this order; the marker is followed directly by the text.
inline constexpr CHAR8 BvdtBiosVersionExMarker[] = "$VEREX";
inline constexpr CHAR8 BvdtProductNameExMarker[] = "$PRODEX";
inline constexpr CHAR8 BvdtCcbVersionExMarker[] = "$CCBVEX";
// Anywhere from offset 347 on, followed by three BCD bytes: year - 2000, month, day.
inline constexpr CHAR8 BvdtReleaseDateMarker[] = "$RDATE";
inline constexpr UINTN BvdtReleaseDateMarkerLength = 6;

// Item types of GetBvdtInfo.
enum {
  BvdtBuildDate = 0,
  BvdtBuildTime = 1,
  BvdtBiosVersion = 2,
  BvdtProductName = 3,
  BvdtCcbVersion = 4,
  BvdtBiosVersionEx = 5,
  BvdtProductNameEx = 6,
  BvdtCcbVersionEx = 7,
  BvdtReleaseDate = 8,
};
