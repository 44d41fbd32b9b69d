// SPDX-License-Identifier: BSD-2-Clause-Patent
// Pointer-conversion registration: connects to the platform's conversion
// protocol at start-up (or waits for it) and withdraws at tear-down whatever
// it registered itself, so no address inside an unloaded image stays
// registered.
#include "RuntimeConversion.h"
#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "InSmm/InSmm.h"
#include "Protocol/LoadedImage.h"

static constexpr UINTN kMaxRegistrations = 8;

// Zero at load and again at every start-up.
static struct {
  POINTER_CONVERSION_PROTOCOL *Protocol;
  BOOLEAN IsRuntimeImage;
  BOOLEAN FixedAddressRegistered;
  // Armed when the protocol was absent at start-up; null again once the
  // notification has found the protocol and closed itself.
  EFI_EVENT NotifyEvent;
  // Given its value by RegisterFixedAddress, not by initialised data: its one
  // initialised word would cost the image a whole file block of .data.
  UINT64 FixedAddress;
  // What this image registered, so that a tear-down withdraws exactly that: a
  // registration refused at start-up (the protocol came later) is not
  // withdrawn from the protocol that is there by unload time.
  VOID **Registered[kMaxRegistrations];
} mConversion;

static VOID ***RegisteredSlot(VOID **Address) {
  for (UINTN Index = 0; Index < kMaxRegistrations; Index++) {
    if (mConversion.Registered[Index] == Address) {
      return &mConversion.Registered[Index];
    }
  }
  return NULL;
}

EFI_STATUS RegisterForConversion(VOID **Address) {
  if (mConversion.Protocol == NULL || !mConversion.IsRuntimeImage) {
    return EFI_ABORTED;
  }
  // A registration this image could not withdraw is not made.
  VOID ***Slot = Address == NULL ? NULL : RegisteredSlot(NULL);
  if (Slot == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = mConversion.Protocol->RegisterPointer(Address);
  if (!EFI_ERROR(Status)) {
    *Slot = Address;
  }
  return Status;
}

EFI_STATUS UnregisterForConversion(VOID **Address) {
  if (mConversion.Protocol == NULL || !mConversion.IsRuntimeImage) {
    return EFI_ABORTED;
  }
  VOID ***Slot = Address == NULL ? NULL : RegisteredSlot(Address);
  if (Slot == NULL) {
    return EFI_ABORTED;
  }
  *Slot = NULL;
  return mConversion.Protocol->UnregisterPointer(Address);
}

static BOOLEAN LocatePointerConversion(VOID) {
  mConversion.Protocol = (POINTER_CONVERSION_PROTOCOL *)LocateInterface(&gPointerConversionProtocolGuid);
  return mConversion.Protocol != NULL;
}

static VOID EFIAPI OnPointerConversionProtocol(EFI_EVENT Event, VOID *Context) {
  if (mConversion.Protocol != NULL || !LocatePointerConversion()) {
    return;
  }
  if (mConversion.IsRuntimeImage) {
    RegisterForConversion((VOID **)&mConversion.Protocol);
  }
  gBootServices->CloseEvent(Event);
  // Fired and closed: the tear-down now withdraws the registration instead.
  if (Event == mConversion.NotifyEvent) {
    mConversion.NotifyEvent = NULL;
  }
}

EFI_STATUS PointerConversionStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  MemZero(&mConversion, sizeof(mConversion));
  if (IsInSmm()) {
    return EFI_SUCCESS;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  mConversion.IsRuntimeImage =
      !EFI_ERROR(gBootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage)) &&
      LoadedImage != NULL && LoadedImage->ImageCodeType == EfiRuntimeServicesCode;

  if (LocatePointerConversion()) {
    if (mConversion.IsRuntimeImage) {
      RegisterForConversion((VOID **)&mConversion.Protocol);
    }
    return EFI_SUCCESS;
  }
  VOID *Registration = NULL;
  EFI_EVENT Event =
      NotifyOnProtocol(&gPointerConversionProtocolGuid, TPL_CALLBACK, OnPointerConversionProtocol, NULL, &Registration);
  // The arming signal may already have found the protocol and closed the
  // event; a closed event must not be kept for the tear-down.
  mConversion.NotifyEvent = mConversion.Protocol == NULL ? Event : NULL;
  return EFI_SUCCESS;
}

EFI_STATUS RegisterFixedAddress(VOID) {
  mConversion.FixedAddress = FIXED_RUNTIME_ADDRESS;
  mConversion.FixedAddressRegistered = !EFI_ERROR(RegisterForConversion((VOID **)&mConversion.FixedAddress));
  return EFI_SUCCESS;
}

EFI_STATUS PointerConversionTeardown(VOID) {
  if (mConversion.NotifyEvent != NULL) {
    gBootServices->CloseEvent(mConversion.NotifyEvent);
    mConversion.NotifyEvent = NULL;
    return EFI_SUCCESS;
  }
  if (mConversion.Protocol != NULL && mConversion.IsRuntimeImage) {
    // The variable goes away with the image; the platform must not convert it afterwards.
    if (mConversion.FixedAddressRegistered) {
      UnregisterForConversion((VOID **)&mConversion.FixedAddress);
      mConversion.FixedAddressRegistered = FALSE;
    }
    UnregisterForConversion((VOID **)&mConversion.Protocol);
  }
  return EFI_SUCCESS;
}
