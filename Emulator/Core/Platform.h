// SPDX-License-Identifier: BSD-2-Clause-Patent
// One emulated machine: the system table, boot and runtime services, consoles,
// device bus and image loader of a UEFI platform, for the host build of the
// driver. The boot and runtime services tables are plain function pointers
// without context, so exactly one Platform exists at a time and those services
// reach it through Platform::Current(). That is the one way in for every
// member without context: the models outside the core whose interfaces carry
// none (PCD, the SMM system table, status codes, ...) attach to the platform
// that installs them, and their members find them through it. Members that do
// carry context (a This pointer, an event's context) use that instead.
// Construct one per test, and reach its state through it.
//
// Misuse that firmware would assert on (freeing memory it never gave out, a
// TPL lowered by RaiseTPL, ...) is a Problem: reported to the problem handler,
// which by default prints it and aborts; tests install a handler that turns it
// into a test failure. Situations that cannot go on (a call into an unloaded
// image, an unclaimed hardware access) are Fatal: printed, then abort.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/DeviceBus.h"
#include "Core/EventServices.h"
#include "Core/ImageLoader.h"
#include "Core/KeyInput.h"
#include "Core/MemoryServices.h"
#include "Core/ProtocolDatabase.h"
#include "Core/ServiceFaults.h"
#include "Core/TextConsole.h"
#include "Core/VariableStore.h"
#include "Uefi/UefiTables.h"

namespace emu {

class Platform {
 public:
  Platform();
  ~Platform();
  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

  // The platform that exists now; a fatal error when there is none.
  static Platform &Current();
  static bool Exists();

  // The peer of a kind that was attached last and is still attached, or null.
  template <class Peer>
  Peer *Find() const {
    auto It = mPeers.find(PeerKind<Peer>());
    return It == mPeers.end() || It->second.empty() ? nullptr : static_cast<Peer *>(It->second.back());
  }
  // A peer attaches when it installs its interfaces and detaches when it goes
  // away; an earlier one of its kind serves again then.
  template <class Peer>
  void Attach(Peer &Model) {
    mPeers[PeerKind<Peer>()].push_back(&Model);
  }
  template <class Peer>
  void Detach(Peer &Model) {
    DetachPeer(PeerKind<Peer>(), &Model);
  }
  // For the members of interfaces without context: the current platform's
  // peer of that kind. A run with no platform or no such peer ends with the
  // message Missing.
  template <class Peer>
  static Peer &CurrentPeer(const char *Missing) {
    Peer *Model = Exists() ? Current().Find<Peer>() : nullptr;
    if (Model == nullptr) {
      MissingPeer(Missing);
    }
    return *Model;
  }
  // Keeps Model alive as long as the platform (a peer nothing else owns).
  void Keep(std::shared_ptr<void> Model) { mKept.push_back(std::move(Model)); }

  EFI_SYSTEM_TABLE *SystemTable() { return &mSystemTable; }
  EFI_BOOT_SERVICES *BootServices() { return &mBootServices; }
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &mRuntimeServices; }

  MemoryServices &Memory() { return mMemory; }
  EventServices &Events() { return mEvents; }
  ProtocolDatabase &Protocols() { return mProtocols; }
  VariableStore &Variables() { return mVariables; }
  TextConsole &Console() { return mConsole; }
  KeyInput &Keys() { return mKeys; }
  DeviceBus &Bus() { return mBus; }
  ImageLoader &Images() { return mImages; }
  ServiceFaults &Faults() { return mFaults; }

  // InstallConfigurationTable semantics: add, replace, delete by a null Table.
  EFI_STATUS InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);
  // Signals the exit-boot-services event group, as ExitBootServices does.
  // Its notify functions may not use the memory allocation services; a call
  // meanwhile is a problem.
  void SignalExitBootServices();
  bool InExitBootServicesNotify() const { return mInExitBootServices; }
  // Recomputes the CRC32 of the three table headers after a change.
  void UpdateTableChecksums();

  void SetProblemHandler(std::function<void(const std::string &)> Handler) { mProblemHandler = std::move(Handler); }
  void Problem(const std::string &Message);
  [[noreturn]] void Fatal(const std::string &Message);
  const std::vector<std::string> &Problems() const { return mProblems; }

  // Microseconds passed to Stall so far (there is no clock in the core).
  uint64_t StalledMicroseconds() const { return mStalled; }
  void AddStall(uint64_t Microseconds) { mStalled += Microseconds; }
  uint64_t NextMonotonicCount() { return ++mMonotonic; }

 private:
  template <class Peer>
  static const void *PeerKind() {
    static const char Kind = 0;
    return &Kind;
  }
  void DetachPeer(const void *Kind, void *Model);
  [[noreturn]] static void MissingPeer(const char *Missing);

  // First: peers detach while the members below are torn down, and the
  // images, unloaded before all else, may still call the peers.
  std::map<const void *, std::vector<void *>> mPeers;
  std::vector<std::shared_ptr<void>> mKept;
  EFI_SYSTEM_TABLE mSystemTable{};
  EFI_BOOT_SERVICES mBootServices{};
  EFI_RUNTIME_SERVICES mRuntimeServices{};
  std::vector<EFI_CONFIGURATION_TABLE> mConfigTables;

  ServiceFaults mFaults;
  MemoryServices mMemory;
  EventServices mEvents;
  ProtocolDatabase mProtocols;
  VariableStore mVariables;
  TextConsole mConsole;
  KeyInput mKeys;
  DeviceBus mBus;
  ImageLoader mImages;  // last: unloading images may still use everything above

  std::function<void(const std::string &)> mProblemHandler;
  std::vector<std::string> mProblems;
  bool mInExitBootServices = false;
  uint64_t mStalled = 0;
  uint64_t mMonotonic = 0;
};

// A peer's tie to the platform it installed its interfaces in: attached at
// the first installation, detached when the peer goes away. A peer holds it
// as its last member, so that it detaches before the rest is torn down.
template <class Peer>
class PeerLink {
 public:
  explicit PeerLink(Peer &Self) : mSelf(Self) {}
  ~PeerLink() {
    if (mMachine != nullptr) {
      mMachine->Detach(mSelf);
    }
  }
  PeerLink(const PeerLink &) = delete;
  PeerLink &operator=(const PeerLink &) = delete;

  void To(Platform &Machine) {
    if (mMachine == nullptr) {
      mMachine = &Machine;
      Machine.Attach(mSelf);
    }
  }

 private:
  Peer &mSelf;
  Platform *mMachine = nullptr;
};

// Fill the members of the service tables (BootServicesTable.cpp, RuntimeServicesTable.cpp).
void FillBootServices(EFI_BOOT_SERVICES &Table);
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Table);
uint32_t Crc32(const void *Data, size_t Size);

}  // namespace emu
