// SPDX-License-Identifier: BSD-2-Clause-Patent
// Builds BVDT images for the reader's tests and places them in the emulated
// flash window at BvdtBaseAddress.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "Bvdt.h"
#include "Flash/FlashWindow.h"

struct BvdtTable {
  std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(BvdtSize, 0);

  // A well-formed table: 2016-02-29 10:20:30, "5.03", "Tavro", "05.04.07".
  static BvdtTable Valid() {
    BvdtTable T;
    std::memcpy(T.Bytes.data(), BvdtSignature, BvdtSignatureLength);
    T.Date(0x16, 0x02, 0x29).Time(0x10, 0x20, 0x30);
    T.Text(BvdtBiosVersionOffset, "5.03").Text(BvdtProductNameOffset, "Tavro").Text(BvdtCcbVersionOffset, "05.04.07");
    return T;
  }
  BvdtTable &Date(std::uint8_t Year, std::uint8_t Month, std::uint8_t Day) {
    Bytes[BvdtBuildYearOffset] = Year;
    Bytes[BvdtBuildMonthOffset] = Month;
    Bytes[BvdtBuildDayOffset] = Day;
    return *this;
  }
  BvdtTable &Time(std::uint8_t Hour, std::uint8_t Minute, std::uint8_t Second) {
    Bytes[BvdtBuildHourOffset] = Hour;
    Bytes[BvdtBuildMinuteOffset] = Minute;
    Bytes[BvdtBuildSecondOffset] = Second;
    return *this;
  }
  // Raw bytes at Offset; a terminator is appended for text.
  BvdtTable &Text(std::size_t Offset, const std::string &Value) { return Raw(Offset, Value + std::string(1, '\0')); }
  BvdtTable &Raw(std::size_t Offset, const std::string &Value) {
    std::memcpy(Bytes.data() + Offset, Value.data(), Value.size());
    return *this;
  }
  // The extension area: strings or records exactly as given, from offset 347.
  BvdtTable &Extension(const std::string &Value) { return Raw(BvdtExtensionOffset, Value); }

  // Into the flash window; the bytes after the table become Tail, then erased flash.
  void Install(const std::string &Tail = "") const {
    emu::FlashWindow &Flash = emu::FlashWindow::Get();
    Flash.Reset();
    Flash.SetBvdt(Bytes.data(), Bytes.size());
    std::memcpy(Flash.Bvdt() + BvdtSize, Tail.data(), Tail.size());
  }
};
