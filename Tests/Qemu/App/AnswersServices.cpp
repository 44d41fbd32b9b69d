// SPDX-License-Identifier: BSD-2-Clause-Patent
// Questions to the boot services, the variable services, the console, the DXE
// services and status codes, and which of the PI pieces the firmware has.
#include "Answers.h"
#include "App.h"
#include "BaseMemory/BaseMemory.h"
#include "PeerProtocols.h"
#include "Pi/DxeServices.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "Protocol/HiiDatabase.h"
#include "Protocol/HiiString.h"
#include "Protocol/Pcd.h"
#include "Protocol/PiPcd.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/SmmBase2.h"
#include "Protocol/SmmCommunication.h"
#include "Protocol/StatusCode.h"
#include "Report.h"

namespace {

// GUIDs of the questions' own: nothing else installs them.
constexpr EFI_GUID kAbsentGuid = {0x6E1A40C3, 0x1B27, 0x4F58, {0x8D, 0x02, 0x5C, 0x93, 0xB1, 0x7A, 0x44, 0x0E}};
constexpr EFI_GUID kTableGuid = {0x0B9C5E71, 0x6D3A, 0x4A2F, {0x91, 0x4E, 0x27, 0xC8, 0x3F, 0x60, 0xD5, 0x18}};
constexpr EFI_GUID kNotifyGuid = {0x93D4F2A6, 0x5E81, 0x47B0, {0xA3, 0x6C, 0x1F, 0x08, 0xE2, 0x9D, 0x57, 0x4B}};
constexpr EFI_GUID kVendorGuid = {0x4F1C2B8E, 0x7A95, 0x4D36, {0xB0, 0x21, 0x6E, 0xC4, 0x58, 0x13, 0xAF, 0x97}};
// RCBA's default in the ICH9 and later PCH datasheets.
constexpr UINT64 kRootComplexBlock = 0xFED1C000;
constexpr EFI_GUID kExitBootServicesGroup = {
    0x27ABF055, 0xB1B8, 0x4C26, {0x80, 0x48, 0x74, 0x8F, 0x37, 0xBA, 0xA2, 0xDF}};

struct PRESENCE {
  const CHAR16 *Name;
  const EFI_GUID *Guid;
};

const PRESENCE kProtocols[] = {
    {u"pcd", &gPcdProtocolGuid},
    {u"pi-pcd", &gEfiPcdProtocolGuid},
    {u"hii-database", &gEfiHiiDatabaseProtocolGuid},
    {u"hii-string", &gEfiHiiStringProtocolGuid},
    {u"smm-base2", &gEfiSmmBase2ProtocolGuid},
    {u"smm-communication", &gEfiSmmCommunicationProtocolGuid},
    {u"dxe-smm-ready-to-lock", &gEfiDxeSmmReadyToLockProtocolGuid},
    {u"status-code", &gEfiStatusCodeRuntimeProtocolGuid},
};

const PRESENCE kTables[] = {
    {u"dxe-services", &gEfiDxeServicesTableGuid},
    {u"hob-list", &gEfiHobListGuid},
};

VOID *FindTable(const EFI_GUID *Guid, UINTN *Count) {
  *Count = 0;
  VOID *Found = nullptr;
  for (UINTN I = 0; I < gST->NumberOfTableEntries; I++) {
    if (GuidEqual(&gST->ConfigurationTable[I].VendorGuid, Guid)) {
      if (*Count == 0) {
        Found = gST->ConfigurationTable[I].VendorTable;
      }
      (*Count)++;
    }
  }
  return Found;
}

UINTN mNotifications;
VOID EFIAPI CountNotification(EFI_EVENT Event, VOID *Context) { mNotifications++; }

VOID AskEventTypes() {
  struct EVENT_CASE {
    const CHAR16 *Name;
    UINT32 Type;
    EFI_TPL Tpl;
    BOOLEAN Function;
  };
  const EVENT_CASE Cases[] = {
      {u"none", 0, 0, FALSE},
      {u"signal-callback", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TRUE},
      {u"signal-notify", EVT_NOTIFY_SIGNAL, TPL_NOTIFY, TRUE},
      {u"signal-no-function", EVT_NOTIFY_SIGNAL, TPL_CALLBACK, FALSE},
      {u"signal-at-application", EVT_NOTIFY_SIGNAL, TPL_APPLICATION, TRUE},
      {u"signal-at-high-level", EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, TRUE},
      {u"wait-and-signal", EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TRUE},
      {u"wait", EVT_NOTIFY_WAIT, TPL_CALLBACK, TRUE},
      {u"timer", EVT_TIMER, 0, FALSE},
      {u"exit-boot-services", EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, TRUE},
      {u"unknown-bit", EVT_NOTIFY_SIGNAL | 0x1000, TPL_CALLBACK, TRUE},
  };
  for (const EVENT_CASE &Case : Cases) {
    EFI_EVENT Event = nullptr;
    EFI_STATUS Status =
        gBS->CreateEvent(Case.Type, Case.Tpl, Case.Function ? CountNotification : nullptr, nullptr, &Event);
    Answer(u"bs.create-event", u"%s: %r", Case.Name, Status);
    if (!EFI_ERROR(Status)) {
      gBS->CloseEvent(Event);
    }
  }
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountNotification, nullptr, &kExitBootServicesGroup, &Event);
  Answer(u"bs.create-event", u"ex exit-boot-services group: %r", Status);
  if (!EFI_ERROR(Status)) {
    gBS->CloseEvent(Event);
  }
  Status = gBS->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, CountNotification, nullptr,
                              &kExitBootServicesGroup, &Event);
  Answer(u"bs.create-event", u"ex exit-boot-services type and group: %r", Status);
  if (!EFI_ERROR(Status)) {
    gBS->CloseEvent(Event);
  }
}

VOID AskSignalAndClose() {
  EFI_EVENT Event = nullptr;
  mNotifications = 0;
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotification, nullptr, &Event);
  EFI_STATUS Status = gBS->SignalEvent(Event);
  UINTN Before = mNotifications;
  Answer(u"bs.signal-event", u"%r, notify function ran %u time(s) before it returned", Status, (UINT64)Before);
  EFI_STATUS First = gBS->CloseEvent(Event);
  EFI_STATUS Second = gBS->CloseEvent(Event);
  Answer(u"bs.close-event", u"first %r, second %r", First, Second);
}

const CHAR16 *Which(const VOID *Found, const UINT32 *Interfaces) {
  return Found == &Interfaces[1] ? u"the later one" : Found == &Interfaces[0] ? u"the earlier one" : u"none";
}

VOID AskProtocolNotify() {
  static UINT32 Interfaces[2];
  EFI_HANDLE Handles[2] = {nullptr, nullptr};
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handles[0], &kNotifyGuid, EFI_NATIVE_INTERFACE, &Interfaces[0]);
  EFI_EVENT Event = nullptr;
  mNotifications = 0;
  gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotification, nullptr, &Event);
  VOID *Key = nullptr;
  EFI_STATUS Registered = gBS->RegisterProtocolNotify(&kNotifyGuid, Event, &Key);
  VOID *Found = nullptr;
  EFI_STATUS ByKey = gBS->LocateProtocol(&kNotifyGuid, Key, &Found);
  Answer(u"bs.protocol-notify", u"installed before: install %r, register %r, notified %u, by key %r (%s)", Status,
         Registered, (UINT64)mNotifications, ByKey, Which(Found, Interfaces));
  Status = gBS->InstallProtocolInterface(&Handles[1], &kNotifyGuid, EFI_NATIVE_INTERFACE, &Interfaces[1]);
  UINTN Notified = mNotifications;
  Found = nullptr;
  ByKey = gBS->LocateProtocol(&kNotifyGuid, Key, &Found);
  VOID *Again = nullptr;
  EFI_STATUS ByKeyAgain = gBS->LocateProtocol(&kNotifyGuid, Key, &Again);
  Answer(u"bs.protocol-notify", u"installed after: install %r, notified %u, by key %r (%s), again %r", Status,
         (UINT64)Notified, ByKey, Which(Found, Interfaces), ByKeyAgain);
  gBS->CloseEvent(Event);
  for (UINTN I = 0; I < 2; I++) {
    if (Handles[I] != nullptr) {
      gBS->UninstallProtocolInterface(Handles[I], &kNotifyGuid, &Interfaces[I]);
    }
  }
}

VOID AskConfigurationTable() {
  static UINT32 First;
  static UINT32 Second;
  UINTN Entries = gST->NumberOfTableEntries;
  UINTN Count = 0;
  EFI_STATUS Add = gBS->InstallConfigurationTable(&kTableGuid, &First);
  VOID *Found = FindTable(&kTableGuid, &Count);
  Answer(u"bs.config-table", u"add: %r, entries +%u, found %u time(s), %s", Add,
         (UINT64)(gST->NumberOfTableEntries - Entries), (UINT64)Count, Found == &First ? u"the table" : u"other");
  EFI_STATUS Replace = gBS->InstallConfigurationTable(&kTableGuid, &Second);
  Found = FindTable(&kTableGuid, &Count);
  Answer(u"bs.config-table", u"replace: %r, entries +%u, found %u time(s), %s", Replace,
         (UINT64)(gST->NumberOfTableEntries - Entries), (UINT64)Count, Found == &Second ? u"the new one" : u"other");
  EFI_STATUS Remove = gBS->InstallConfigurationTable(&kTableGuid, nullptr);
  Found = FindTable(&kTableGuid, &Count);
  Answer(u"bs.config-table", u"remove: %r, entries +%u, found %u time(s)", Remove,
         (UINT64)(gST->NumberOfTableEntries - Entries), (UINT64)Count);
  EFI_STATUS Absent = gBS->InstallConfigurationTable(&kTableGuid, nullptr);
  Answer(u"bs.config-table", u"remove an absent one: %r", Absent);
}

VOID AskPages() {
  UINT64 NvsBefore = PagesOfType(EfiACPIMemoryNVS);
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFFULL;
  EFI_STATUS Status = gBS->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 2, &Address);
  UINT64 NvsAfter = PagesOfType(EfiACPIMemoryNVS);
  Answer(u"bs.allocate-pages", u"NVS below 4 GiB: %r, %s, page-aligned %u, map NVS pages +%u", Status,
         Address + 2 * 4096 <= 0x100000000ULL ? u"below 4 GiB" : u"above 4 GiB", (UINT64)((Address & 0xFFF) == 0),
         NvsAfter - NvsBefore);
  if (!EFI_ERROR(Status)) {
    Answer(u"bs.free-pages", u"%r, map NVS pages +%u", gBS->FreePages(Address, 2),
           PagesOfType(EfiACPIMemoryNVS) - NvsBefore);
  }
}

}  // namespace

VOID AskPresence(VOID) {
  for (const PRESENCE &Entry : kProtocols) {
    VOID *Interface = nullptr;
    Answer(u"has.protocol", u"%s: %r", Entry.Name, gBS->LocateProtocol(Entry.Guid, nullptr, &Interface));
  }
  for (const PRESENCE &Entry : kTables) {
    UINTN Count = 0;
    FindTable(Entry.Guid, &Count);
    Answer(u"has.table", u"%s: %u", Entry.Name, (UINT64)Count);
  }
}

VOID AskBootServices(VOID) {
  VOID *Interface = (VOID *)0x5A5A5A5A5A5A5A5AULL;
  EFI_STATUS Status = gBS->LocateProtocol(&kAbsentGuid, nullptr, &Interface);
  Answer(u"bs.locate-absent", u"%r, interface %s", Status,
         Interface == nullptr                         ? u"set to null"
         : Interface == (VOID *)0x5A5A5A5A5A5A5A5AULL ? u"untouched"
                                                      : u"set to something");
  AskPages();
  AskConfigurationTable();
  AskEventTypes();
  AskSignalAndClose();
  AskProtocolNotify();
}

VOID AskVariables(VOID) {
  const CHAR16 *Name = u"FusAnswersProbe";
  const UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  UINT8 Data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EFI_STATUS Status = gRT->SetVariable(Name, &kVendorGuid, Attributes, sizeof(Data), Data);
  Answer(u"var.set", u"volatile, 8 bytes: %r", Status);
  UINT8 Small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  UINTN Size = sizeof(Small);
  UINT32 Got = 0xFFFF;
  Status = gRT->GetVariable(Name, &kVendorGuid, &Got, &Size, Small);
  Answer(u"var.get-small", u"4-byte buffer: %r, size %u, attributes %x, buffer %s", Status, (UINT64)Size, (UINT64)Got,
         Small[0] == 0xEE ? u"untouched" : u"written");
  Size = 0;
  Got = 0xFFFF;
  Status = gRT->GetVariable(Name, &kVendorGuid, &Got, &Size, nullptr);
  Answer(u"var.get-small", u"no buffer: %r, size %u, attributes %x", Status, (UINT64)Size, (UINT64)Got);
  Size = sizeof(Data);
  UINT8 Read[8] = {};
  Status = gRT->GetVariable(Name, &kVendorGuid, nullptr, &Size, Read);
  Answer(u"var.get", u"8-byte buffer, no attributes: %r, size %u, same %u", Status, (UINT64)Size,
         (UINT64)(MemCompare(Read, Data, 8) == 0));
  Status = gRT->SetVariable(Name, &kVendorGuid, Attributes, 0, nullptr);
  Answer(u"var.delete", u"present: %r", Status);
  Size = 16;
  Status = gRT->GetVariable(Name, &kVendorGuid, nullptr, &Size, Read);
  Answer(u"var.get-missing", u"%r, size %u", Status, (UINT64)Size);
  Status = gRT->SetVariable(Name, &kVendorGuid, Attributes, 0, nullptr);
  Answer(u"var.delete", u"missing: %r", Status);
  Status = gRT->SetVariable(Name, &kVendorGuid, 0, 0, nullptr);
  Answer(u"var.delete", u"missing, no attributes: %r", Status);
}

VOID AskConsole(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  INT32 Mode = Out->Mode->Mode;
  INT32 Max = Out->Mode->MaxMode;
  UINTN Columns = 0;
  UINTN Rows = 0;
  EFI_STATUS Status = Out->QueryMode(Out, (UINTN)Max, &Columns, &Rows);
  Answer(u"con.query-mode", u"missing mode: %r", Status);
  Status = Out->SetMode(Out, (UINTN)Max);
  Answer(u"con.set-mode", u"missing mode: %r, mode %s", Status, Out->Mode->Mode == Mode ? u"kept" : u"changed");
  Out->QueryMode(Out, (UINTN)Mode, &Columns, &Rows);
  Out->SetCursorPosition(Out, 3, 2);
  EFI_STATUS Beyond = Out->SetCursorPosition(Out, Columns, 0);
  EFI_STATUS Below = Out->SetCursorPosition(Out, 0, Rows);
  Answer(u"con.cursor-outside", u"past the last column %r, past the last row %r, cursor %s", Beyond, Below,
         Out->Mode->CursorColumn == 3 && Out->Mode->CursorRow == 2 ? u"kept" : u"moved");
  struct OUTPUT_CASE {
    const CHAR16 *Name;
    UINTN Column;
    const CHAR16 *Text;
  };
  // Each written at column Column of row 2; the cursor tells what the console did.
  const OUTPUT_CASE Cases[] = {
      {u"BS", 5, u"\b"},
      {u"BS", 0, u"\b"},
      {u"CR", 5, u"\r"},
      {u"LF", 5, u"\n"},
      {u"TAB", 5, u"\t"},
      {u"BEL", 5, u"\a"},
      {u"ESC", 5, u"\x1b"},
      {u"DEL", 5, u"\x7f"},
      {u"C1 0x85", 5, u"\u0085"},
      {u"wide control", 5, u"\uFFF1"},
      {u"narrow control", 5, u"\uFFF0"},
      {u"letter", 5, u"A"},
  };
  for (const OUTPUT_CASE &Case : Cases) {
    Out->SetCursorPosition(Out, Case.Column, 2);
    Status = Out->OutputString(Out, Case.Text);
    INT32 Column = Out->Mode->CursorColumn;
    INT32 Row = Out->Mode->CursorRow;
    CHAR16 Where[32];
    if (Column == (INT32)Columns - 1 && Case.Column != Columns - 1) {
      FormatTextF(Where, 32, u"the last column");
    } else {
      FormatTextF(Where, 32, u"column %d", (INT64)Column - (INT64)Case.Column);
    }
    Answer(u"con.output", u"%s at column %u: %r, cursor %s row %d", Case.Name, (UINT64)Case.Column, Status, Where,
           (INT64)Row - 2);
  }
  Out->SetCursorPosition(Out, Columns - 1, 2);
  Out->OutputString(Out, u"x");
  Answer(u"con.output", u"a letter in the last column: cursor column %u row %d", (UINT64)Out->Mode->CursorColumn,
         (INT64)Out->Mode->CursorRow - 2);
  BOOLEAN Visible = Out->Mode->CursorVisible;
  EFI_STATUS Hide = Out->EnableCursor(Out, FALSE);
  BOOLEAN AfterHide = Out->Mode->CursorVisible;
  EFI_STATUS Show = Out->EnableCursor(Out, TRUE);
  BOOLEAN AfterShow = Out->Mode->CursorVisible;
  Answer(u"con.enable-cursor", u"FALSE %r (visible %u), TRUE %r (visible %u)", Hide, (UINT64)AfterHide, Show,
         (UINT64)AfterShow);
  Out->EnableCursor(Out, Visible);
  Out->ClearScreen(Out);
}

VOID AskDxeServices(VOID) {
  UINTN Count = 0;
  EFI_DXE_SERVICES *Dxe = (EFI_DXE_SERVICES *)FindTable(&gEfiDxeServicesTableGuid, &Count);
  // The root-complex block where the chipset's datasheet places it by
  // default; the driver takes the address from the LPC bridge, which on
  // QEMU answers nothing at the configuration base it reads.
  if (Dxe == nullptr) {
    Answer(u"dxe.set-memory-space-attributes", u"not asked");
  } else {
    Answer(u"dxe.set-memory-space-attributes", u"root-complex block, runtime: %r",
           Dxe->SetMemorySpaceAttributes(kRootComplexBlock, 0x4000, EFI_MEMORY_RUNTIME));
  }
  EFI_STATUS_CODE_PROTOCOL *StatusCode = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, (VOID **)&StatusCode))) {
    Answer(u"sc.report", u"not asked");
  } else {
    Answer(u"sc.report", u"progress code, no data: %r",
           StatusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0xD004, 0, &kVendorGuid, nullptr));
  }
}
