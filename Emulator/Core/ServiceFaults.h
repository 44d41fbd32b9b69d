// SPDX-License-Identifier: BSD-2-Clause-Patent
// Fault injection for firmware services: a named service returns a chosen
// error on its Nth call (or from its Nth call on), optionally counting only the
// calls that name one GUID. Every service that takes part calls Check() first;
// Services() lists them so a robustness pass can walk each in turn. The peers
// outside the core (HII database, PCD, DXE services, SMM, status codes, lock
// box, pointer conversion) take part too; a member that returns no status (a
// PCD getter) answers zero or null when its call is made to fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace emu {

class Platform;

class ServiceFaults {
 public:
  // Owner: the platform whose run an unknown service name ends.
  explicit ServiceFaults(Platform &Owner) : mPlatform(Owner) {}
  ServiceFaults(const ServiceFaults &) = delete;
  ServiceFaults &operator=(const ServiceFaults &) = delete;

  // Nth is 1-based. An unknown service name is a fatal error, not a silent no-op.
  void Fail(const std::string &Service, EFI_STATUS Status, uint64_t Nth = 1, bool FromThenOn = false,
            const EFI_GUID *Guid = nullptr);
  void Clear();

  // EFI_SUCCESS lets the call go on; anything else is returned by the service at once.
  EFI_STATUS Check(const char *Service, const EFI_GUID *Guid = nullptr);

  // Check() on the current platform, for the peers outside the core; EFI_SUCCESS
  // when no platform exists (a peer model tested on its own).
  static EFI_STATUS CheckCurrent(const char *Service, const EFI_GUID *Guid = nullptr);

  uint64_t Calls(const std::string &Service) const;
  uint64_t Injected() const { return mInjected; }
  static const std::vector<std::string> &Services();

 private:
  struct Fault {
    std::string Service;
    EFI_STATUS Status;
    uint64_t Nth;
    bool FromThenOn;
    std::optional<EFI_GUID> Guid;
    uint64_t Seen = 0;
  };
  // Counted on every call, so the listed services by their index in Services().
  uint64_t &Counter(std::string_view Service);
  const uint64_t *FindCounter(std::string_view Service) const;

  void RequireKnown(const std::string &Service);

  Platform &mPlatform;
  std::vector<Fault> mFaults;
  std::vector<uint64_t> mCalls = std::vector<uint64_t>(Services().size());
  std::map<std::string, uint64_t, std::less<>> mOtherCalls;  // names Services() does not list
  uint64_t mInjected = 0;
};

}  // namespace emu
