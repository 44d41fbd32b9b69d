// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs DrawUpgradeInfo on an emulated platform's console. The console is
// cleared in attribute 0 first; the routine draws its values in the screen's
// normal attribute, so the cells it wrote are told apart from the blank ones
// even where a text ends in spaces.
#include "ShownIdentity.h"

#include "FirmwareServices/FirmwareServices.h"
#include "Platform.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"
#include "UpdateImage.h"

namespace {

// The screen's own positions: labels at Cx - 40, values ten columns on, the
// update's identity from Ry - 5.
constexpr UINTN kLabelsLeftOfCenter = 40;
constexpr UINTN kUpgradeRowsAboveCenter = 5;
constexpr UINTN kValueColumnOffset = 10;
constexpr UINTN kScreenMode = 2;  // 100 x 31, as the platform's console offers

std::u16string WrittenCells(const emu::TextConsole &Console, UINTN Column, UINTN Row) {
  std::u16string Text;
  for (; Column < Console.Columns(); Column++) {
    emu::TextCell Cell = Console.Cell(Column, Row);
    if (Cell.Attribute != SCREEN_ATTRIBUTE_NORMAL) {
      break;
    }
    Text.push_back(Cell.Char);
  }
  return Text;
}

}  // namespace

std::optional<ShownIdentity> IdentityAsShown(const uint8_t *Image, size_t Size) {
  emu::Platform Platform;
  ServiceTablesStartup(nullptr, Platform.SystemTable());
  RuntimeServicesStartup(nullptr, Platform.SystemTable());
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = Platform.SystemTable()->ConOut;
  ConOut->SetMode(ConOut, kScreenMode);
  ConOut->SetAttribute(ConOut, 0);
  ConOut->ClearScreen(ConOut);

  UpdateScreenGeometry();
  gScreenLayout.LeftColumn = gScreenGeometry.CenterColumn - kLabelsLeftOfCenter;
  gScreenLayout.UpgradeSystemRow = gScreenGeometry.CenterRow - kUpgradeRowsAboveCenter;
  gScreenState.UpdateImage = const_cast<uint8_t *>(Image);
  gScreenState.UpdateImageSize = Size;
  EFI_STATUS Status = DrawUpgradeInfo();
  gScreenState.UpdateImage = nullptr;
  gScreenState.UpdateImageSize = 0;

  std::optional<ShownIdentity> Shown;
  if (Status == EFI_SUCCESS) {
    UINTN Column = gScreenLayout.LeftColumn + kValueColumnOffset;
    Shown = ShownIdentity{WrittenCells(Platform.Console(), Column, gScreenLayout.UpgradeSystemRow),
                          WrittenCells(Platform.Console(), Column, gScreenLayout.UpgradeSystemRow + 1)};
  }
  gSystemTable = nullptr;
  gBootServices = nullptr;
  gRuntimeServices = nullptr;
  return Shown;
}
