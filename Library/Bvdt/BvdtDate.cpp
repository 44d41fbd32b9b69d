// SPDX-License-Identifier: BSD-2-Clause-Patent
// BCD dates of the BVDT and the range check that stands in for digit
// validation: nibbles above 9 are decoded as they come, so the calendar test
// is what rejects a table that cannot hold a date.
#include "Bvdt/BvdtReader.h"
#include "BvdtInternal.h"

UINT8 BcdToValue(UINT8 Bcd) { return (UINT8)((Bcd >> 4) * 10 + (Bcd & 0x0F)); }

EFI_STATUS DecodeBcdDate(const UINT8 *Bytes, EFI_TIME *Time) {
  if (Bytes == NULL || Time == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Time->Year = (UINT16)(2000 + BcdToValue(Bytes[0]));
  Time->Month = BcdToValue(Bytes[1]);
  Time->Day = BcdToValue(Bytes[2]);
  return EFI_SUCCESS;
}

BOOLEAN IsValidBvdtTime(const EFI_TIME *Time) {
  static const UINT8 mDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Time == NULL) {
    return FALSE;
  }
  if (Time->Year < 1900 || Time->Year > 9999 || Time->Month < 1 || Time->Month > 12) {
    return FALSE;
  }
  if (Time->Day < 1 || Time->Day > mDaysInMonth[Time->Month - 1]) {
    return FALSE;
  }
  BOOLEAN Leap = (Time->Year % 4 == 0) && (Time->Year % 100 != 0 || Time->Year % 400 == 0);
  if (Time->Month == 2 && !Leap && Time->Day > 28) {
    return FALSE;
  }
  return Time->Hour <= 23 && Time->Minute <= 59 && Time->Second <= 59;
}
