// SPDX-License-Identifier: BSD-2-Clause-Patent
// Image loading from fresh copies of the driver module.
#include "Core/ImageLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Core/DeviceBus.h"
#include "Core/Guid.h"
#include "Core/Platform.h"
#include "HexText.h"

using host::Hex;

namespace emu {

namespace {

// A module larger than this is not a driver build.
constexpr off_t kLargestModule = 256 << 20;

// The module's bytes in a memory file of their own, or -1 with Problem set.
// Only a regular file is read (a FIFO or a device would stall or never end),
// and the copy has no name anywhere, so no exit, however abrupt, leaves it
// behind.
int CopyModule(const std::string &From, std::string *Problem) {
  struct stat Info;
  if (stat(From.c_str(), &Info) != 0) {
    *Problem = std::strerror(errno);
    return -1;
  }
  // Only a regular file is opened (opening some devices already does something),
  // and without blocking, in case it became a FIFO in the meantime.
  int In = S_ISREG(Info.st_mode) ? open(From.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (In < 0 && S_ISREG(Info.st_mode)) {
    *Problem = std::strerror(errno);
    return -1;
  }
  if (In < 0 || fstat(In, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > kLargestModule) {
    *Problem = S_ISDIR(Info.st_mode)    ? "a directory, not a module"
               : !S_ISREG(Info.st_mode) ? "not a regular file"
                                        : "larger than any driver module";
    if (In >= 0) {
      close(In);
    }
    return -1;
  }
  int Copy = memfd_create("emu-image", MFD_CLOEXEC);
  if (Copy < 0) {
    *Problem = std::string("no memory file for the copy: ") + std::strerror(errno);
    close(In);
    return -1;
  }
  char Buffer[1 << 16];
  for (;;) {
    ssize_t Got = read(In, Buffer, sizeof(Buffer));
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got <= 0) {
      if (Got < 0) {
        *Problem = std::strerror(errno);
      }
      break;
    }
    for (ssize_t Done = 0; Done < Got && Problem->empty();) {
      ssize_t Wrote = write(Copy, Buffer + Done, (size_t)(Got - Done));
      if (Wrote <= 0) {
        *Problem = "cannot copy it";
      } else {
        Done += Wrote;
      }
    }
    if (!Problem->empty()) {
      break;
    }
  }
  close(In);
  if (!Problem->empty()) {
    close(Copy);
    return -1;
  }
  return Copy;
}

std::string FdPath(int Fd) { return "/proc/self/fd/" + std::to_string(Fd); }

struct RangeQuery {
  uintptr_t LoadBias;
  uint64_t Low = UINT64_MAX;
  uint64_t High = 0;
};

int FindSegments(struct dl_phdr_info *Info, size_t, void *Data) {
  RangeQuery *Query = (RangeQuery *)Data;
  if (Info->dlpi_addr != Query->LoadBias) {
    return 0;
  }
  for (int Index = 0; Index < Info->dlpi_phnum; Index++) {
    const ElfW(Phdr) &P = Info->dlpi_phdr[Index];
    if (P.p_type == PT_LOAD) {
      Query->Low = std::min<uint64_t>(Query->Low, Info->dlpi_addr + P.p_vaddr);
      Query->High = std::max<uint64_t>(Query->High, Info->dlpi_addr + P.p_vaddr + P.p_memsz);
    }
  }
  return 1;
}

}  // namespace

ImageLoader::~ImageLoader() {
  // Power-off: images still loaded go away without their Unload running.
  for (auto &I : mImages) {
    if (I->Module != nullptr) {
      dlclose(I->Module);
    }
    if (I->CopyFd >= 0) {
      close(I->CopyFd);
    }
  }
  for (auto &Range : mUnloaded) {
    if (Range.Reserved) {
      munmap((void *)Range.Base, Range.Size);
    }
  }
}

ImageLoader::Image *ImageLoader::Find(EFI_HANDLE Handle) const {
  for (const auto &I : mImages) {
    if (I->Handle == Handle && Handle != nullptr) {
      return I.get();
    }
  }
  return nullptr;
}

LoadResult ImageLoader::LoadDriver(const std::string &ModulePath, const LoadOptions &Options) {
  auto I = std::make_unique<Image>();
  I->ModulePath = ModulePath;
  std::string Problem;
  I->CopyFd = CopyModule(ModulePath, &Problem);
  if (I->CopyFd < 0) {
    return {EFI_NOT_FOUND, nullptr, "cannot read " + ModulePath + ": " + Problem};
  }
  // The copy is opened by its descriptor's path; the descriptor stays open
  // while the module is loaded, so no other load can reuse that path.
  I->Module = dlopen(FdPath(I->CopyFd).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (I->Module == nullptr) {
    std::string Error = dlerror();
    close(I->CopyFd);
    return {EFI_LOAD_ERROR, nullptr, ModulePath + " is not a loadable module: " + Error};
  }
  auto Connect = (void (*)(const HOST_HARDWARE_BUS *))dlsym(I->Module, "HalHostConnect");
  auto Entry = (EFI_IMAGE_ENTRY_POINT)dlsym(I->Module, "ImageEntry");
  if (Connect == nullptr || Entry == nullptr) {
    dlclose(I->Module);
    close(I->CopyFd);
    return {EFI_LOAD_ERROR, nullptr, "the module " + ModulePath + " exports no ImageEntry / HalHostConnect"};
  }
  struct link_map *Map = nullptr;
  dlinfo(I->Module, RTLD_DI_LINKMAP, &Map);
  RangeQuery Query{Map != nullptr ? (uintptr_t)Map->l_addr : 0};
  dl_iterate_phdr(FindSegments, &Query);
  if (Query.High > Query.Low) {
    I->Base = Query.Low & ~(uint64_t)(EFI_PAGE_SIZE - 1);
    I->Size = ((Query.High + EFI_PAGE_SIZE - 1) & ~(uint64_t)(EFI_PAGE_SIZE - 1)) - I->Base;
  }
  Connect(mPlatform.Bus().HostTable());

  I->Protocol.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  I->Protocol.SystemTable = mPlatform.SystemTable();
  I->Protocol.ImageBase = (VOID *)I->Base;
  I->Protocol.ImageSize = I->Size;
  I->Protocol.ImageCodeType = Options.ImageCodeType;
  I->Protocol.ImageDataType = Options.ImageDataType;
  EFI_HANDLE Handle = nullptr;
  mPlatform.Protocols().Install(&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &I->Protocol);
  I->Handle = Handle;
  Image &Loaded = *I;
  mImages.push_back(std::move(I));

  EFI_TPL Tpl = mPlatform.Events().CurrentTpl();
  EFI_STATUS Status = Entry(Handle, mPlatform.SystemTable());
  if (mPlatform.Events().CurrentTpl() != Tpl) {
    mPlatform.Problem("ImageEntry of " + ModulePath + " returned at TPL " +
                      std::to_string(mPlatform.Events().CurrentTpl()) + ", entered at " + std::to_string(Tpl));
  }
  if (EFI_ERROR(Status)) {
    Remove(Loaded);
    return {Status, nullptr};
  }
  return {Status, Handle};
}

EFI_STATUS ImageLoader::UnloadDriver(EFI_HANDLE ImageHandle) {
  Image *I = Find(ImageHandle);
  if (I == nullptr || I->Module == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (I->Protocol.Unload == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CheckCallTarget((const void *)I->Protocol.Unload, "the Unload function of " + I->ModulePath);
  EFI_STATUS Status = I->Protocol.Unload(ImageHandle);
  if (Status == EFI_SUCCESS) {
    Remove(*I);
  }
  return Status;
}

void ImageLoader::Remove(Image &Victim) {
  mPlatform.Protocols().Uninstall(Victim.Handle, &gEfiLoadedImageProtocolGuid, &Victim.Protocol);
  // Left where they are, so that tests see them: hiding them would hide the fault.
  for (const EFI_GUID &Guid : mPlatform.Protocols().ProtocolsOn(Victim.Handle)) {
    mPlatform.Problem("the image handle of " + Victim.ModulePath + " still carries protocol " + GuidText(Guid) +
                      " as the image goes away");
  }
  dlclose(Victim.Module);
  Victim.Module = nullptr;
  // A module that stayed resident keeps its descriptor, and with it the path
  // it is known by: a later copy opened by the same path would be taken for it.
  void *Resident = dlopen(FdPath(Victim.CopyFd).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (Resident != nullptr) {
    dlclose(Resident);
  } else {
    close(Victim.CopyFd);
    Victim.CopyFd = -1;
  }
  if (Victim.Size != 0) {
    // Keep the range: a later image mapped there would turn a stale pointer
    // into a call of foreign code instead of a clear failure.
    void *Hold = mmap((void *)Victim.Base, Victim.Size, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    bool Reserved = Hold != MAP_FAILED && (uint64_t)Hold == Victim.Base;
    if (Hold != MAP_FAILED && !Reserved) {
      munmap(Hold, Victim.Size);
    }
    // Not reserved means the module stayed resident; the range is remembered all the same.
    mUnloaded.push_back({Victim.Base, Victim.Size, Reserved});
  }
}

bool ImageLoader::InUnloadedImage(const void *Address) const {
  uint64_t A = (uint64_t)Address;
  for (const auto &Range : mUnloaded) {
    if (A >= Range.Base && A < Range.Base + Range.Size) {
      return true;
    }
  }
  return false;
}

void ImageLoader::CheckCallTarget(const void *Target, const std::string &What) const {
  if (InUnloadedImage(Target)) {
    mPlatform.Fatal("call of " + What + " at " + Hex((uint64_t)Target) + ", inside an image that was unloaded");
  }
}

std::vector<LoadedImageInfo> ImageLoader::Loaded() const {
  std::vector<LoadedImageInfo> Result;
  for (const auto &I : mImages) {
    if (I->Module != nullptr) {
      Result.push_back({I->Handle, I->ModulePath, I->Base, I->Size});
    }
  }
  return Result;
}

EFI_LOADED_IMAGE_PROTOCOL *ImageLoader::LoadedImage(EFI_HANDLE ImageHandle) {
  Image *I = Find(ImageHandle);
  return I != nullptr && I->Module != nullptr ? &I->Protocol : nullptr;
}

}  // namespace emu
