// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the application learns about the loaded driver, and a volatile
// variable that carries it from one run of the application to the next
// within the same boot.
#pragma once

#include "Uefi/UefiTables.h"

// A protocol instance that belongs to an image: its interface, or the
// interface's first member, lies inside the image.
typedef struct {
  UINT64 Handle;
  EFI_GUID Protocol;
  UINT64 Interface;
} INSTANCE_RECORD;
#define MAX_IMAGE_INSTANCES 8

typedef struct {
  UINT64 Interface;  // FLASH_UPDATE_SCREEN_PROTOCOL record
  UINT64 Handle;     // the handle carrying it (the driver's image handle)
  UINT64 ImageBase;  // the driver image in memory
  UINT64 ImageSize;
  UINT64 InstanceCount;  // protocol instances that belong to the image
  INSTANCE_RECORD Instances[MAX_IMAGE_INSTANCES];
} DRIVER_STATE;

// Number of handles carrying Protocol; the first one's handle and interface.
UINTN CountProtocolInstances(const EFI_GUID *Protocol, EFI_HANDLE *FirstHandle, VOID **FirstInterface);

// Fills State from the one instance of the update-screen protocol.
EFI_STATUS FindDriver(DRIVER_STATE *State);

EFI_STATUS SaveDriverState(const DRIVER_STATE *State);
EFI_STATUS LoadDriverState(DRIVER_STATE *State);

// Collects up to Max instances pointing into [Base, Base + Size) (the
// application's own image excluded); returns how many there are in all.
UINTN CollectImageInstances(UINT64 Base, UINT64 Size, INSTANCE_RECORD *Records, UINTN Max);
// How many of the recorded instances are still installed as they were.
UINTN CountInstancesStillInstalled(const INSTANCE_RECORD *Records, UINTN Count);

// The application's own image.
VOID AppImageRange(UINT64 *Base, UINT64 *Size);
