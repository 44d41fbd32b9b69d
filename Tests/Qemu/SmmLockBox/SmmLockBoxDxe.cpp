// SPDX-License-Identifier: BSD-2-Clause-Patent
// The lock-box test driver, dispatched by OVMF's SMM build from its DXE
// volume: the driver's boot-script library with a record of its own records
// three entries and closes and saves the table at the DXE SMM ready-to-lock
// event as the driver does. It reports on QEMU's debug port (lines
// "@@SMMLB ..."): the lock-box sequence before the lock (at dispatch) and
// after it (at ready-to-boot), whether the three saves hold the closed table,
// where the table and the record are, and a real-mode waking vector that
// says "@@SMMLB woke" once an S3 resume reaches it.
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Guid/BootScript.h"
#include "HardwareAccess.h"
#include "LockBoxSequence.h"
#include "Pcd/PcdAccess.h"
#include "Protocol/DxeSmmReadyToLock.h"
#include "S3BootScript/LockBoxClient.h"
#include "S3BootScript/S3BootScript.h"

namespace {

const UINTN kDebugPort = 0xE9;
const EFI_GUID kReadyToBootGroup = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};
// Saved at a notification of the same TPL as the platform's lock, armed after it.
const EFI_GUID kSameTplBox = {0x5D1B0C8E, 0x4F0A, 0x4E21, {0x9C, 0x3B, 0x51, 0x7A, 0x2E, 0x60, 0xD4, 0x14}};

UINT32 *mMarkers;
BOOLEAN mAfterLockDone;

VOID Side(const CHAR8 *Text) {
  for (; *Text != 0; Text++) {
    WriteIoPort8(kDebugPort, (UINT8)*Text);
  }
}

VOID SideHex(UINT64 Value) {
  CHAR8 Text[19] = "0x";
  for (UINTN I = 0; I < 16; I++) {
    Text[2 + I] = "0123456789ABCDEF"[(Value >> (4 * (15 - I))) & 0xF];
  }
  Text[18] = 0;
  Side(Text);
}

VOID SideBytes(const UINT8 *Bytes, UINTN Size) {
  for (UINTN I = 0; I < Size; I++) {
    CHAR8 Pair[3] = {"0123456789ABCDEF"[Bytes[I] >> 4], "0123456789ABCDEF"[Bytes[I] & 0xF], 0};
    Side(Pair);
  }
}

VOID Line(const CHAR8 *Text) {
  Side("@@SMMLB ");
  Side(Text);
  Side("\n");
}

BOOT_SCRIPT_STATE *Record() {
  return (BOOT_SCRIPT_STATE *)(UINTN)GetPcd64Ex(&gBootScriptTokenSpaceGuid, BootScriptStateToken);
}

// One of the three lock boxes restored into a buffer: "box <name> <status> <bytes>".
VOID ReportBox(const CHAR8 *Name, const EFI_GUID *Guid, UINTN Size) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBootServices->AllocatePool(EfiRuntimeServicesData, Size, &Buffer))) {
    return;
  }
  UINTN Length = Size;
  EFI_STATUS Status = LockBoxRestore(Guid, Buffer, &Length);
  Side("@@SMMLB box ");
  Side(Name);
  Side(" ");
  SideHex(Status);
  Side(" ");
  SideBytes((const UINT8 *)Buffer, Length <= Size ? Length : 0);
  Side("\n");
  gBootServices->FreePool(Buffer);
}

// At TPL_NOTIFY, armed after the library's: the table is closed and saved by now.
VOID EFIAPI OnReadyToLockAfterTheLibrary(EFI_EVENT Event, VOID *Context) {
  VOID *Interface = NULL;
  BOOT_SCRIPT_STATE *State = Record();
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, NULL, &Interface)) || State == NULL) {
    return;
  }
  gBootServices->CloseEvent(Event);
  UINTN Size = State->ScriptLength + sizeof(BOOT_SCRIPT_TERMINATE);
  Side("@@SMMLB table ");
  SideHex(State->ScriptBase);
  Side(" ");
  SideHex(Size);
  Side(" ");
  SideBytes((const UINT8 *)(UINTN)State->ScriptBase, Size);
  Side("\n@@SMMLB record ");
  SideHex((UINT64)(UINTN)State);
  Side(" ");
  SideBytes((const UINT8 *)&State->ScriptBase, sizeof(State->ScriptBase));
  Side("\n@@SMMLB markers ");
  SideHex((UINT64)(UINTN)mMarkers);
  Side("\n");
  ReportBox("script", &gScriptLockBoxGuid, Size);
  ReportBox("copy", &gScriptCopyLockBoxGuid, Size);
  ReportBox("address", &gScriptAddressLockBoxGuid, sizeof(State->ScriptBase));
}

VOID EFIAPI OnReadyToLockAtCallback(EFI_EVENT Event, VOID *Context) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, NULL, &Interface))) {
    return;
  }
  gBootServices->CloseEvent(Event);
  static const UINT8 Data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Side("@@SMMLB same-tpl-save ");
  SideHex(LockBoxSave(&kSameTplBox, Data, sizeof(Data)));
  Side("\n");
}

VOID EFIAPI OnReadyToBoot(EFI_EVENT Event, VOID *Context) {
  if (mAfterLockDone) {
    return;
  }
  mAfterLockDone = TRUE;
  RunLockBoxesAfterLock(Line);
  Line("done");
}

// Real-mode code for the waking vector: the line on the debug port, then halt.
VOID PlaceWakingCode() {
  EFI_PHYSICAL_ADDRESS Page = 0x9FFFF;
  if (EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, &Page))) {
    Line("wake none");
    return;
  }
  UINT8 *Code = (UINT8 *)(UINTN)Page;
  UINTN At = 0;
  Code[At++] = 0xBA;  // mov dx, port
  Code[At++] = (UINT8)kDebugPort;
  Code[At++] = 0;
  for (const CHAR8 *Text = "@@SMMLB woke\n"; *Text != 0; Text++) {
    Code[At++] = 0xB0;  // mov al, character
    Code[At++] = (UINT8)*Text;
    Code[At++] = 0xEE;  // out dx, al
  }
  Code[At++] = 0xFA;  // cli
  Code[At++] = 0xF4;  // hlt
  Code[At++] = 0xEB;  // jmp back to the hlt
  Code[At++] = 0xFD;
  Side("@@SMMLB wake ");
  SideHex(Page);
  Side("\n");
}

}  // namespace

extern "C" EFI_STATUS EFIAPI SmmLockBoxEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ServiceTablesStartup(ImageHandle, SystemTable);
  Line("loaded");
  RunLockBoxesBeforeLock(Line);
  PlaceWakingCode();
  EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFFULL;
  if (!EFI_ERROR(gBootServices->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page))) {
    mMarkers = (UINT32 *)(UINTN)Page;
    MemZero(mMarkers, EFI_PAGE_SIZE);
  }
  Side("@@SMMLB startup ");
  SideHex(BootScriptStartup(ImageHandle, SystemTable));
  Side("\n");
  for (UINT32 I = 0; I < 3; I++) {
    UINT32 Value = 0x5A5A0001 + I;
    Side("@@SMMLB record-entry ");
    SideHex(mMarkers == NULL ? EFI_NOT_READY : RecordMemWrite(2, (UINT64)(UINTN)&mMarkers[I], 1, &Value));
    Side("\n");
  }
  VOID *Registration = NULL;
  NotifyOnProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, TPL_NOTIFY, OnReadyToLockAfterTheLibrary, NULL, &Registration);
  NotifyOnProtocol(&gEfiDxeSmmReadyToLockProtocolGuid, TPL_CALLBACK, OnReadyToLockAtCallback, NULL, &Registration);
  EFI_EVENT ReadyToBoot = NULL;
  gBootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, NULL, &kReadyToBootGroup, &ReadyToBoot);
  return EFI_SUCCESS;
}
