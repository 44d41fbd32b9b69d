// SPDX-License-Identifier: BSD-2-Clause-Patent
// GetBvdtInfo: one identity item of the running BIOS, read in place from the
// flash mapping. Text fields come from flash that anyone may have written, so
// every string scan stops at the end of the table.
#include "Bvdt/BvdtReader.h"
#include "BaseMemory/BaseMemory.h"
#include "BuildSettings.h"
#include "BvdtInternal.h"
#include "Print/Print.h"

#define BVDT_WORK_SIZE 32

static const UINT8 *BvdtTable(VOID) { return (const UINT8 *)(UINTN)BvdtBaseAddress; }

// Length of the string at Text, or -1 when it is not terminated before End.
static INTN BoundedLength(const UINT8 *Text, const UINT8 *End) {
  for (const UINT8 *P = Text; P < End; P++) {
    if (*P == 0) {
      return P - Text;
    }
  }
  return -1;
}

// TRUE when the string at Text (length Length) begins with the marker.
static BOOLEAN BeginsWith(const UINT8 *Text, INTN Length, const CHAR8 *Marker, UINTN MarkerLength) {
  return Length >= (INTN)MarkerLength && MemCompare(Text, Marker, MarkerLength) == 0;
}

// Start of the extension string Wanted (0 = BIOS, 1 = product, 2 = CCB),
// skipping the optional ones before it; null when it is absent.
static const UINT8 *FindExtension(UINTN Wanted) {
  static const CHAR8 *const mMarkers[] = {BvdtBiosVersionExMarker, BvdtProductNameExMarker, BvdtCcbVersionExMarker};
  static const UINTN mMarkerLengths[] = {6, 7, 7};
  const UINT8 *End = BvdtTable() + BvdtSize;
  const UINT8 *P = BvdtTable() + BvdtExtensionOffset;
  for (UINTN Index = 0; Index <= Wanted; Index++) {
    INTN Length = BoundedLength(P, End);
    BOOLEAN Present = BeginsWith(P, Length, mMarkers[Index], mMarkerLengths[Index]);
    if (Index == Wanted) {
      return Present ? P + mMarkerLengths[Index] : NULL;
    }
    if (Present) {
      P += Length + 1;
    }
  }
  return NULL;
}

static EFI_STATUS FormatDate(const EFI_TIME *Time, BOOLEAN AsTime, CHAR8 *Work) {
  if (!IsValidBvdtTime(Time)) {
    return EFI_NOT_FOUND;
  }
  if (AsTime) {
    FormatAscii(Work, BVDT_WORK_SIZE, "%02d:%02d:%02d", (UINT32)Time->Hour, (UINT32)Time->Minute, (UINT32)Time->Second);
  } else {
    FormatAscii(Work, BVDT_WORK_SIZE, "%02d/%02d/%04d", (UINT32)Time->Month, (UINT32)Time->Day, (UINT32)Time->Year);
  }
  return EFI_SUCCESS;
}

EFI_STATUS GetBvdtInfo(INT32 Type, UINTN *Size, CHAR16 *Buffer) {
  if (Buffer == NULL || Size == NULL || Type < BvdtBuildDate || Type > BvdtReleaseDate) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Table = BvdtTable();
  const UINT8 *End = Table + BvdtSize;
  CHAR8 Work[BVDT_WORK_SIZE];
  EFI_TIME Time;
  const UINT8 *Source = NULL;

  switch (Type) {
    case BvdtBuildDate:
    case BvdtBuildTime: {
      MemZero(&Time, sizeof(Time));
      DecodeBcdDate(Table + BvdtBuildYearOffset, &Time);
      Time.Hour = BcdToValue(Table[BvdtBuildHourOffset]);
      Time.Minute = BcdToValue(Table[BvdtBuildMinuteOffset]);
      Time.Second = BcdToValue(Table[BvdtBuildSecondOffset]);
      if (FormatDate(&Time, Type == BvdtBuildTime, Work) != EFI_SUCCESS) {
        return EFI_NOT_FOUND;
      }
      Source = (const UINT8 *)Work;
      End = Source + BVDT_WORK_SIZE;
      break;
    }
    case BvdtBiosVersion:
      Source = Table + BvdtBiosVersionOffset;
      break;
    case BvdtProductName:
      Source = Table + BvdtProductNameOffset;
      break;
    case BvdtCcbVersion:
      Source = Table + BvdtCcbVersionOffset;
      break;
    case BvdtBiosVersionEx:
    case BvdtProductNameEx:
    case BvdtCcbVersionEx:
      Source = FindExtension((UINTN)(Type - BvdtBiosVersionEx));
      if (Source == NULL) {
        return EFI_NOT_FOUND;
      }
      break;
    case BvdtReleaseDate: {
      // The record may start in the table's last bytes; its tail is read from
      // the flash that follows, which the mapping always has.
      const UINT8 *Record = NULL;
      for (UINTN Offset = BvdtExtensionOffset; Offset < BvdtSize && Record == NULL; Offset++) {
        if (MemCompare(Table + Offset, BvdtReleaseDateMarker, BvdtReleaseDateMarkerLength) == 0) {
          Record = Table + Offset;
        }
      }
      if (Record == NULL) {
        return EFI_NOT_FOUND;
      }
      MemZero(&Time, sizeof(Time));
      DecodeBcdDate(Record + BvdtReleaseDateMarkerLength, &Time);
      if (FormatDate(&Time, FALSE, Work) != EFI_SUCCESS) {
        return EFI_NOT_FOUND;
      }
      Source = (const UINT8 *)Work;
      End = Source + BVDT_WORK_SIZE;
      break;
    }
  }

  INTN Length = BoundedLength(Source, End);
  if (Length < 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = (UINTN)Length + 1;
  UINTN Capacity = *Size;
  *Size = Needed;
  if (Needed > Capacity) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Needed; Index++) {
    Buffer[Index] = (CHAR16)(INT16)(INT8)Source[Index];
  }
  return EFI_SUCCESS;
}
