// SPDX-License-Identifier: BSD-2-Clause-Patent
// Image loading from fresh copies of the driver module.
#include "ImageLoader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>

#include "DeviceBus.h"
#include "Guid.h"
#include "Platform.h"

namespace emu {

namespace {

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llX", (unsigned long long)Value);
  return Text;
}

bool CopyFile(const std::string &From, int ToFd) {
  std::ifstream In(From, std::ios::binary);
  if (!In) {
    return false;
  }
  char Buffer[1 << 16];
  while (In) {
    In.read(Buffer, sizeof(Buffer));
    std::streamsize Got = In.gcount();
    for (std::streamsize Done = 0; Done < Got;) {
      ssize_t Wrote = write(ToFd, Buffer + Done, (size_t)(Got - Done));
      if (Wrote <= 0) {
        return false;
      }
      Done += Wrote;
    }
  }
  return In.eof();
}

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
      unlink(I->CopyPath.c_str());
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
  const char *TmpDir = std::getenv("TMPDIR");
  std::string Template = std::string(TmpDir != nullptr && *TmpDir != 0 ? TmpDir : "/tmp") + "/emu-image-XXXXXX.so";
  std::vector<char> Name(Template.begin(), Template.end());
  Name.push_back(0);
  int Fd = mkstemps(Name.data(), 3);
  if (Fd < 0) {
    mPlatform.Fatal("cannot create a temporary copy of " + ModulePath);
  }
  I->CopyPath = Name.data();
  bool Copied = CopyFile(ModulePath, Fd);
  close(Fd);
  if (!Copied) {
    unlink(I->CopyPath.c_str());
    mPlatform.Fatal("cannot copy the driver module " + ModulePath);
  }
  I->Module = dlopen(I->CopyPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (I->Module == nullptr) {
    std::string Error = dlerror();
    unlink(I->CopyPath.c_str());
    mPlatform.Fatal("cannot load the driver module " + ModulePath + ": " + Error);
  }
  auto Connect = (void (*)(const HOST_HARDWARE_BUS *))dlsym(I->Module, "HalHostConnect");
  auto Entry = (EFI_IMAGE_ENTRY_POINT)dlsym(I->Module, "ImageEntry");
  if (Connect == nullptr || Entry == nullptr) {
    dlclose(I->Module);
    unlink(I->CopyPath.c_str());
    mPlatform.Fatal("the module " + ModulePath + " exports no ImageEntry / HalHostConnect");
  }
  struct link_map *Map = nullptr;
  dlinfo(I->Module, RTLD_DI_LINKMAP, &Map);
  RangeQuery Query{Map != nullptr ? (uintptr_t)Map->l_addr : 0};
  dl_iterate_phdr(FindSegments, &Query);
  if (Query.High > Query.Low) {
    I->Base = Query.Low & ~(uint64_t)(EFI_PAGE_SIZE - 1);
    I->Size = ((Query.High + EFI_PAGE_SIZE - 1) & ~(uint64_t)(EFI_PAGE_SIZE - 1)) - I->Base;
  }
  Connect(DeviceBus::HostTable());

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
  unlink(Victim.CopyPath.c_str());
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

void ImageLoader::DiscardCopies() {
  for (auto &I : mImages) {
    if (I->Module != nullptr) {
      unlink(I->CopyPath.c_str());
    }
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
