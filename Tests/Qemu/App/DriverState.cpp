// SPDX-License-Identifier: BSD-2-Clause-Patent
// Locating the driver from outside, as other firmware would, and remembering
// it across runs of the application.
#include "DriverState.h"

#include "App.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Protocol/LoadedImage.h"
#include "Report.h"

// Finds the driver through its published protocol, and finds what belongs to its image by walking
// the handle database. FindDriver takes the first handle carrying the protocol, reads the image
// range from the loaded-image protocol on that same handle, and has CollectImageInstances search
// with that range. The filled record can go through a UEFI variable to a later run, or its
// instances can be checked again after an unload. Addresses are kept as plain numbers and mean
// nothing after a reset.
static constexpr EFI_GUID mAppStateGuid = {
    0x6F1C3E52, 0x9B0D, 0x4E8A, {0xA4, 0x17, 0x5C, 0x2B, 0x90, 0xD3, 0x71, 0x0E}};
#define APP_STATE_VARIABLE u"FusQemuDriverState"

// Either output pointer may be null. When the lookup fails, the result is 0 and both outputs stay
// untouched.
UINTN CountProtocolInstances(const EFI_GUID *Protocol, EFI_HANDLE *FirstHandle, VOID **FirstInterface) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles))) {
    return 0;
  }
  if (Count > 0) {
    if (FirstHandle != nullptr) {
      *FirstHandle = Handles[0];
    }
    if (FirstInterface != nullptr) {
      gBS->HandleProtocol(Handles[0], Protocol, FirstInterface);
    }
  }
  // LocateHandleBuffer allocates the array and leaves freeing it to the caller.
  gBS->FreePool(Handles);
  return Count;
}

EFI_STATUS FindDriver(DRIVER_STATE *State) {
  EFI_HANDLE Handle = nullptr;
  VOID *Interface = nullptr;
  if (CountProtocolInstances(&gFlashUpdateScreenProtocolGuid, &Handle, &Interface) == 0) {
    return EFI_NOT_FOUND;
  }
  State->Interface = (UINT64)Interface;
  State->Handle = (UINT64)Handle;
  EFI_LOADED_IMAGE_PROTOCOL *Image;
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (EFI_ERROR(Status)) {
    State->ImageBase = 0;
    State->ImageSize = 0;
    return Status;
  }
  State->ImageBase = (UINT64)Image->ImageBase;
  State->ImageSize = Image->ImageSize;
  State->InstanceCount =
      CollectImageInstances(State->ImageBase, State->ImageSize, State->Instances, MAX_IMAGE_INSTANCES);
  return EFI_SUCCESS;
}

EFI_STATUS SaveDriverState(const DRIVER_STATE *State) {
  return gRT->SetVariable(APP_STATE_VARIABLE, &mAppStateGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof(*State), State);
}

EFI_STATUS LoadDriverState(DRIVER_STATE *State) {
  UINTN Size = sizeof(*State);
  EFI_STATUS Status = gRT->GetVariable(APP_STATE_VARIABLE, &mAppStateGuid, nullptr, &Size, State);
  // A longer variable already fails inside GetVariable as too big for the buffer; this catches a
  // shorter one, which fills only part of State.
  if (!EFI_ERROR(Status) && Size != sizeof(*State)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return Status;
}

// Subtracting avoids overflow in Base + Size. With Base 0x1000 and Size 0x200, 0x11FF is inside
// and 0x1200 is not; a Size of 0 matches nothing.
static BOOLEAN InRange(UINT64 Address, UINT64 Base, UINT64 Size) { return Address >= Base && Address - Base < Size; }

// On failure both stay 0, an empty range, so CollectImageInstances then excludes nothing.
VOID AppImageRange(UINT64 *Base, UINT64 *Size) {
  EFI_LOADED_IMAGE_PROTOCOL *Image;
  *Base = 0;
  *Size = 0;
  if (!EFI_ERROR(gBS->HandleProtocol(gAppImage, &gEfiLoadedImageProtocolGuid, (VOID **)&Image))) {
    *Base = (UINT64)Image->ImageBase;
    *Size = Image->ImageSize;
  }
}

UINTN CollectImageInstances(UINT64 Base, UINT64 Size, INSTANCE_RECORD *Records, UINTN Max) {
  UINT64 AppBase;
  UINT64 AppSize;
  AppImageRange(&AppBase, &AppSize);
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
    return 0;
  }
  UINTN Found = 0;
  for (UINTN H = 0; H < HandleCount; H++) {
    EFI_GUID **Guids = nullptr;
    UINTN GuidCount = 0;
    // A handle that cannot be queried is skipped, so one failure does not end the walk.
    if (EFI_ERROR(gBS->ProtocolsPerHandle(Handles[H], &Guids, &GuidCount))) {
      continue;
    }
    for (UINTN G = 0; G < GuidCount; G++) {
      VOID *Interface = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[H], Guids[G], &Interface)) || Interface == nullptr) {
        continue;
      }
      UINT64 Address = (UINT64)Interface;
      if (InRange(Address, AppBase, AppSize)) {
        continue;
      }
      // Interfaces are at least pointer-aligned records; a tag protocol's
      // odd value is not dereferenced.
      if (InRange(Address, Base, Size) || ((Address & 7) == 0 && InRange(*(UINT64 *)Interface, Base, Size))) {
        // Counting continues when Records is full, so the result can exceed Max; callers must cap
        // it before indexing Records.
        if (Found < Max) {
          Records[Found].Handle = (UINT64)Handles[H];
          Records[Found].Protocol = *Guids[G];
          Records[Found].Interface = Address;
        }
        Found++;
      }
    }
    gBS->FreePool(Guids);
  }
  gBS->FreePool(Handles);
  return Found;
}

UINTN CountInstancesStillInstalled(const INSTANCE_RECORD *Records, UINTN Count) {
  UINTN Still = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    // The interface must match too: the same protocol put back on the handle with another
    // interface is not counted as left over.
    if (!EFI_ERROR(gBS->HandleProtocol((EFI_HANDLE)Records[Index].Handle, &Records[Index].Protocol, &Interface)) &&
        (UINT64)Interface == Records[Index].Interface) {
      const EFI_GUID *Guid = &Records[Index].Protocol;
      Info(u"instance-left", u"handle %x protocol %x-%x-%x interface %x", Records[Index].Handle, (UINT64)Guid->Data1,
           (UINT64)Guid->Data2, (UINT64)Guid->Data3, Records[Index].Interface);
      Still++;
    }
  }
  return Still;
}
