// SPDX-License-Identifier: BSD-2-Clause-Patent
// Construction of the emulated machine, the current-platform pointer and its
// peers, the configuration table and problem reporting.
#include "Core/Platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Core/Guid.h"

namespace emu {

namespace {

Platform *gCurrent;

CHAR16 kFirmwareVendor[] = u"Emulated Platform";

constexpr UINT32 kRevision = (2U << 16) | 70U;

void DropRegistrations(Platform &Owner, EFI_EVENT Event) { Owner.Protocols().DropRegistrations(Event); }

}  // namespace

Platform::Platform()
    : mFaults(*this),
      mMemory(*this),
      mEvents(*this),
      mProtocols(*this),
      mConsole(*this),
      mKeys(*this),
      mBus(*this),
      mImages(*this) {
  if (gCurrent != nullptr) {
    std::fprintf(stderr, "emulated platform: a second platform while one exists\n");
    std::abort();
  }
  gCurrent = this;
  mEvents.OnClose(DropRegistrations);

  FillBootServices(mBootServices);
  mBootServices.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, kRevision, sizeof(EFI_BOOT_SERVICES), 0, 0};
  FillRuntimeServices(mRuntimeServices);
  mRuntimeServices.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, kRevision, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  mKeys.CreateWaitEvent();
  EFI_HANDLE ConIn = nullptr;
  mProtocols.Install(&ConIn, &gEfiSimpleTextInProtocolGuid, EFI_NATIVE_INTERFACE, mKeys.Protocol());
  EFI_HANDLE ConOut = nullptr;
  mProtocols.Install(&ConOut, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE, mConsole.Protocol());

  mSystemTable.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, kRevision, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  mSystemTable.FirmwareVendor = kFirmwareVendor;
  mSystemTable.FirmwareRevision = 0x00010000;
  mSystemTable.ConsoleInHandle = ConIn;
  mSystemTable.ConIn = mKeys.Protocol();
  mSystemTable.ConsoleOutHandle = ConOut;
  mSystemTable.ConOut = mConsole.Protocol();
  mSystemTable.StandardErrorHandle = ConOut;
  mSystemTable.StdErr = mConsole.Protocol();
  mSystemTable.RuntimeServices = &mRuntimeServices;
  mSystemTable.BootServices = &mBootServices;
  mSystemTable.NumberOfTableEntries = 0;
  mSystemTable.ConfigurationTable = nullptr;
  UpdateTableChecksums();

  mProblemHandler = [](const std::string &Message) {
    std::fprintf(stderr, "emulated platform: %s\n", Message.c_str());
    std::abort();
  };
}

Platform::~Platform() { gCurrent = nullptr; }

Platform &Platform::Current() {
  if (gCurrent == nullptr) {
    std::fprintf(stderr, "emulated platform: a firmware service was called with no platform in existence\n");
    std::abort();
  }
  return *gCurrent;
}

bool Platform::Exists() { return gCurrent != nullptr; }

void Platform::DetachPeer(const void *Kind, void *Model) {
  auto It = mPeers.find(Kind);
  if (It != mPeers.end()) {
    std::vector<void *> &Attached = It->second;
    Attached.erase(std::remove(Attached.begin(), Attached.end(), Model), Attached.end());
  }
}

void Platform::MissingPeer(const char *Missing) {
  std::fprintf(stderr, "%s\n", Missing);
  std::abort();
}

void Platform::UpdateTableChecksums() {
  for (EFI_TABLE_HEADER *Header : {&mSystemTable.Hdr, &mBootServices.Hdr, &mRuntimeServices.Hdr}) {
    Header->CRC32 = 0;
    Header->CRC32 = Crc32(Header, Header->HeaderSize);
  }
}

EFI_STATUS Platform::InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = mConfigTables.begin();
  while (It != mConfigTables.end() && !SameGuid(It->VendorGuid, *Guid)) {
    ++It;
  }
  if (It != mConfigTables.end()) {
    if (Table == nullptr) {
      mConfigTables.erase(It);
    } else {
      It->VendorTable = Table;
    }
  } else {
    if (Table == nullptr) {
      return EFI_NOT_FOUND;
    }
    mConfigTables.push_back({*Guid, Table});
  }
  mSystemTable.NumberOfTableEntries = mConfigTables.size();
  mSystemTable.ConfigurationTable = mConfigTables.empty() ? nullptr : mConfigTables.data();
  UpdateTableChecksums();
  // Firmware signals the event group named by the table's GUID.
  mEvents.SignalGroup(*Guid);
  return EFI_SUCCESS;
}

void Platform::SignalExitBootServices() {
  bool Outer = mInExitBootServices;
  mInExitBootServices = true;
  mEvents.SignalGroup(gEfiEventExitBootServicesGuid);
  mInExitBootServices = Outer;
}

void Platform::Problem(const std::string &Message) {
  mProblems.push_back(Message);
  mProblemHandler(Message);
}

void Platform::Fatal(const std::string &Message) {
  std::fprintf(stderr, "emulated platform: %s\n", Message.c_str());
  std::fflush(stderr);
  std::abort();
}

uint32_t Crc32(const void *Data, size_t Size) {
  static uint32_t Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (uint32_t N = 0; N < 256; N++) {
      uint32_t C = N;
      for (int K = 0; K < 8; K++) {
        C = (C & 1) ? 0xEDB88320U ^ (C >> 1) : C >> 1;
      }
      Table[N] = C;
    }
    Ready = true;
  }
  uint32_t Crc = 0xFFFFFFFFU;
  const uint8_t *P = (const uint8_t *)Data;
  for (size_t I = 0; I < Size; I++) {
    Crc = Table[(Crc ^ P[I]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFU;
}

}  // namespace emu
