// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pointer-conversion registration: connects to the platform's conversion
// protocol at start-up (or waits for it) and withdraws at tear-down whatever
// it registered itself, so no address inside an unloaded image stays
// registered.
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Protocol/LoadedImage.h"
#include "RuntimeConversion.h"

POINTER_CONVERSION_PROTOCOL *gPointerConversion;
BOOLEAN gIsRuntimeImage;
EFI_EVENT gPointerConversionNotifyEvent;
// Given its value at start-up, not by initialised data: its one initialised
// word would cost the image a whole file block of .data.
UINT64 gFixedRuntimeAddress;

static BOOLEAN mFixedAddressRegistered;

// What this image registered, so that a tear-down withdraws exactly that: a
// registration refused at start-up (the protocol came later) is not
// withdrawn from the protocol that is there by unload time.
static constexpr UINTN kMaxRegistrations = 8;
static VOID **mRegistered[kMaxRegistrations];

static VOID ***RegisteredSlot(VOID **Address) {
  for (UINTN Index = 0; Index < kMaxRegistrations; Index++) {
    if (mRegistered[Index] == Address) {
      return &mRegistered[Index];
    }
  }
  return NULL;
}

EFI_STATUS RegisterForConversion(VOID **Address) {
  if (gPointerConversion == NULL || !gIsRuntimeImage) {
    return EFI_ABORTED;
  }
  // A registration this image could not withdraw is not made.
  VOID ***Slot = Address == NULL ? NULL : RegisteredSlot(NULL);
  if (Slot == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gPointerConversion->RegisterPointer(Address);
  if (!EFI_ERROR(Status)) {
    *Slot = Address;
  }
  return Status;
}

EFI_STATUS UnregisterForConversion(VOID **Address) {
  if (gPointerConversion == NULL || !gIsRuntimeImage) {
    return EFI_ABORTED;
  }
  VOID ***Slot = Address == NULL ? NULL : RegisteredSlot(Address);
  if (Slot == NULL) {
    return EFI_ABORTED;
  }
  *Slot = NULL;
  return gPointerConversion->UnregisterPointer(Address);
}

static BOOLEAN LocatePointerConversion(VOID) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBootServices->LocateProtocol(&gPointerConversionProtocolGuid, NULL, &Interface)) ||
      Interface == NULL) {
    return FALSE;
  }
  gPointerConversion = (POINTER_CONVERSION_PROTOCOL *)Interface;
  return TRUE;
}

EFI_STATUS PointerConversionStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  for (UINTN Index = 0; Index < kMaxRegistrations; Index++) {
    mRegistered[Index] = NULL;
  }
  if (IsInSmm()) {
    return EFI_SUCCESS;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  gIsRuntimeImage =
      !EFI_ERROR(gBootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) &&
      LoadedImage != NULL && LoadedImage->ImageCodeType == EfiRuntimeServicesCode;

  if (LocatePointerConversion()) {
    if (gIsRuntimeImage) {
      RegisterForConversion((VOID **)&gPointerConversion);
    }
    return EFI_SUCCESS;
  }
  VOID *Registration = NULL;
  EFI_EVENT Event =
      NotifyOnProtocol(&gPointerConversionProtocolGuid, TPL_CALLBACK, OnPointerConversionProtocol, NULL, &Registration);
  // The arming signal may already have found the protocol and closed the
  // event; a closed event must not be kept for the tear-down.
  gPointerConversionNotifyEvent = gPointerConversion == NULL ? Event : NULL;
  return EFI_SUCCESS;
}

VOID EFIAPI OnPointerConversionProtocol(EFI_EVENT Event, VOID *Context) {
  if (gPointerConversion != NULL || !LocatePointerConversion()) {
    return;
  }
  if (gIsRuntimeImage) {
    RegisterForConversion((VOID **)&gPointerConversion);
  }
  gBootServices->CloseEvent(Event);
  // Fired and closed: the tear-down now withdraws the registration instead.
  if (Event == gPointerConversionNotifyEvent) {
    gPointerConversionNotifyEvent = NULL;
  }
}

EFI_STATUS RegisterFixedAddress(VOID) {
  gFixedRuntimeAddress = FIXED_RUNTIME_ADDRESS;
  mFixedAddressRegistered = !EFI_ERROR(RegisterForConversion((VOID **)&gFixedRuntimeAddress));
  return EFI_SUCCESS;
}

EFI_STATUS PointerConversionTeardown(VOID) {
  if (gPointerConversionNotifyEvent != NULL) {
    gBootServices->CloseEvent(gPointerConversionNotifyEvent);
    gPointerConversionNotifyEvent = NULL;
    return EFI_SUCCESS;
  }
  if (gPointerConversion != NULL && gIsRuntimeImage) {
    // The variable goes away with the image; the platform must not convert it afterwards.
    if (mFixedAddressRegistered) {
      UnregisterForConversion((VOID **)&gFixedRuntimeAddress);
      mFixedAddressRegistered = FALSE;
    }
    UnregisterForConversion((VOID **)&gPointerConversion);
  }
  return EFI_SUCCESS;
}
