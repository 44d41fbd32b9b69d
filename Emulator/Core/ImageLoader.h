// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loads the host build of the driver as firmware loads an image: each load
// dlopens a fresh copy of the module file (its own code and globals, in a
// memory file without a name, so that no exit leaves a copy behind), gives it
// a new image handle with EFI_LOADED_IMAGE_PROTOCOL and calls ImageEntry. A
// failed entry, or a successful Unload, removes the image again (a protocol
// the image left on its handle is reported as a problem); its address
// range stays reserved, and any later call the platform would make into it
// (a notify function, Unload) stops the run with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/LoadedImage.h"

namespace emu {

class Platform;

struct LoadOptions {
  EFI_MEMORY_TYPE ImageCodeType = EfiBootServicesCode;
  EFI_MEMORY_TYPE ImageDataType = EfiBootServicesData;
};

struct LoadResult {
  EFI_STATUS Status;
  EFI_HANDLE ImageHandle;  // null unless the image stayed loaded (EFI_SUCCESS and warnings)
  // Why the module could not be loaded at all, its entry never run
  // (EFI_NOT_FOUND: unreadable or not a regular file; EFI_LOAD_ERROR: not a
  // module, or no entry point). Empty otherwise.
  std::string Problem = {};
};

struct LoadedImageInfo {
  EFI_HANDLE Handle;
  std::string ModulePath;
  uint64_t Base;
  uint64_t Size;
};

class ImageLoader {
 public:
  explicit ImageLoader(Platform &Owner) : mPlatform(Owner) {}
  ~ImageLoader();
  ImageLoader(const ImageLoader &) = delete;
  ImageLoader &operator=(const ImageLoader &) = delete;

  LoadResult LoadDriver(const std::string &ModulePath, const LoadOptions &Options = {});
  // EFI_UNSUPPORTED when the image set no Unload; otherwise Unload's status.
  EFI_STATUS UnloadDriver(EFI_HANDLE ImageHandle);

  std::vector<LoadedImageInfo> Loaded() const;
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage(EFI_HANDLE ImageHandle);
  bool InUnloadedImage(const void *Address) const;
  // Stops the run when Target lies in an unloaded image; What names the call.
  void CheckCallTarget(const void *Target, const std::string &What) const;

 private:
  struct Image {
    EFI_HANDLE Handle = nullptr;
    std::string ModulePath;
    int CopyFd = -1;  // the module's copy; open while the module is loaded
    void *Module = nullptr;
    uint64_t Base = 0;
    uint64_t Size = 0;
    EFI_LOADED_IMAGE_PROTOCOL Protocol{};
  };
  void Remove(Image &Victim);
  Image *Find(EFI_HANDLE Handle) const;

  Platform &mPlatform;
  std::vector<std::unique_ptr<Image>> mImages;
  struct UnloadedRange {
    uint64_t Base;
    uint64_t Size;
    bool Reserved;  // held by a PROT_NONE mapping of ours
  };
  std::vector<UnloadedRange> mUnloaded;
};

}  // namespace emu
