// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated file-selection provider.
#include "FileSelect/FileSelectProvider.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "HostFile.h"

namespace emu {

namespace {

// UTF-8 to UCS-2; sequences outside the BMP or malformed bytes become U+FFFD.
std::u16string FromUtf8(const std::string &Text) {
  std::u16string Out;
  for (size_t Index = 0; Index < Text.size();) {
    unsigned char Byte = static_cast<unsigned char>(Text[Index]);
    // The default stands for bytes that cannot start a sequence, such as a stray continuation
    // byte; each becomes one U+FFFD.
    unsigned Code = 0xFFFD;
    size_t Extra = 0;
    if (Byte < 0x80) {
      Code = Byte;
    } else if (Byte >= 0xC2 && Byte < 0xE0) {
      Code = Byte & 0x1F;
      Extra = 1;
    } else if (Byte >= 0xE0 && Byte < 0xF0) {
      Code = Byte & 0x0F;
      Extra = 2;
    } else if (Byte >= 0xF0 && Byte < 0xF5) {
      Extra = 3;
    }
    Index++;
    // Four-byte sequences lie outside the BMP. Their continuation bytes are still consumed, so a
    // complete one yields a single U+FFFD.
    bool Good = Extra < 3;
    for (size_t More = 0; More < Extra; More++, Index++) {
      // The offending byte is not consumed and is read next as a lead: E2 41 gives U+FFFD and then
      // "A".
      if (Index >= Text.size() || (static_cast<unsigned char>(Text[Index]) & 0xC0) != 0x80) {
        Good = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9.
      Code = (Code << 6) | (static_cast<unsigned char>(Text[Index]) & 0x3F);
    }
    Out.push_back(static_cast<char16_t>(Good ? Code : 0xFFFD));
  }
  return Out;
}

}  // namespace

FileChoice FileChoice::Fail(EFI_STATUS Status) {
  FileChoice Choice;
  Choice.Fails = true;
  Choice.FailStatus = Status;
  return Choice;
}

// Leaves both Given flags false, so Select derives the name and folder from the path.
FileChoice FileChoice::File(const std::string &HostPath) {
  FileChoice Choice;
  Choice.Path = HostPath;
  return Choice;
}

// Path stays unset, so Select delivers Bytes. A Folder of nullopt makes it delete the path
// variable.
FileChoice FileChoice::Data(std::vector<uint8_t> Bytes, std::u16string Name, std::optional<std::u16string> Folder) {
  FileChoice Choice;
  Choice.Bytes = std::move(Bytes);
  Choice.Name = std::move(Name);
  Choice.NameGiven = true;
  Choice.Folder = std::move(Folder);
  Choice.FolderGiven = true;
  return Choice;
}

// The firmware receives the address of mProtocol, so this object must stay alive and in place
// while the protocol is installed. A constructor has no status to return, so a failed installation
// ends the process.
FileSelectProvider::FileSelectProvider(Platform &Machine) : mSystemTable(Machine.SystemTable()), mLink(*this) {
  mLink.To(Machine);
  mProtocol.Reserved = nullptr;
  mProtocol.SelectUpdateFile = SelectUpdateFileEntry;
  EFI_GUID Guid = gUpdateFileSelectProtocolGuid;
  EFI_STATUS Status =
      mSystemTable->BootServices->InstallProtocolInterface(&mHandle, &Guid, EFI_NATIVE_INTERFACE, &mProtocol);
  if (EFI_ERROR(Status)) {
    fprintf(stderr, "emulated file selection: installing the protocol failed (0x%llx)\n",
            static_cast<unsigned long long>(Status));
    abort();
  }
}

// Takes away only the protocol; the recorded selections remain readable.
EFI_STATUS FileSelectProvider::Uninstall() {
  EFI_GUID Guid = gUpdateFileSelectProtocolGuid;
  return mSystemTable->BootServices->UninstallProtocolInterface(mHandle, &Guid, &mProtocol);
}

FileSelectProvider &InstallDefaultFileSelect(Platform &Machine) {
  auto Default = std::make_shared<FileSelectProvider>(Machine);
  Machine.Keep(Default);
  return *Default;
}

void FileSelectProvider::Always(FileChoice Choice) {
  mChooser = [Choice]() { return Choice; };
}

void FileSelectProvider::InTurn(std::vector<FileChoice> Choices) {
  // The position lives on the heap because the lambda's own captures are const, and so that copies
  // of the chooser advance together.
  auto Next = std::make_shared<size_t>(0);
  mChooser = [Choices, Next]() {
    if (Choices.empty()) {
      return FileChoice::Fail();
    }
    // Two choices give the indexes 0, 1, 1 and so on.
    size_t Index = *Next < Choices.size() ? (*Next)++ : Choices.size() - 1;
    return Choices[Index];
  };
}

// A path without a slash is used whole; one that ends in a slash gives an empty name.
std::u16string FileSelectProvider::NameOf(const std::string &HostPath) {
  size_t Slash = HostPath.find_last_of('/');
  return FromUtf8(Slash == std::string::npos ? HostPath : HostPath.substr(Slash + 1));
}

std::u16string FileSelectProvider::FolderOf(const std::string &HostPath) {
  size_t Slash = HostPath.find_last_of('/');
  // The final slash is kept, so "a/x.bin" becomes "\a\", "/a/x.bin" also "\a\", and a bare "x.bin"
  // just "\".
  std::string Folder = Slash == std::string::npos ? std::string() : HostPath.substr(0, Slash + 1);
  std::u16string Out = FromUtf8(Folder);
  for (char16_t &Char : Out) {
    if (Char == u'/') {
      Char = u'\\';
    }
  }
  if (Out.empty() || Out.front() != u'\\') {
    Out.insert(Out.begin(), u'\\');  // relative to the volume's root
  }
  return Out;
}

// The protocol call carries no object, so the provider is looked up through the current platform.
// With no platform or no provider the answer is EFI_NOT_FOUND.
EFI_STATUS EFIAPI FileSelectProvider::SelectUpdateFileEntry(VOID **Buffer, UINTN *Size) {
  FileSelectProvider *Self = Platform::Exists() ? Platform::Current().Find<FileSelectProvider>() : nullptr;
  if (Self == nullptr) {
    return EFI_NOT_FOUND;
  }
  return Self->Select(Buffer, Size);
}

void FileSelectProvider::WriteVariable(const CHAR16 *Name, const std::optional<std::u16string> &Text) {
  EFI_GUID Guid = gBiosUpdateVariableGuid;
  if (!Text) {
    // A zero size deletes the variable. If it did not exist the call reports an error, which does
    // not affect the selection.
    mSystemTable->RuntimeServices->SetVariable(Name, &Guid, BIOS_UPDATE_VARIABLE_ATTRIBUTES, 0, nullptr);
    return;
  }
  std::u16string Data = *Text;
  // The size is in bytes and counts the terminator: "a.bin" takes (5 + 1) * 2 = 12.
  mSystemTable->RuntimeServices->SetVariable(Name, &Guid, BIOS_UPDATE_VARIABLE_ATTRIBUTES,
                                             (Data.size() + 1) * sizeof(CHAR16), Data.c_str());
}

EFI_STATUS FileSelectProvider::Select(VOID **Buffer, UINTN *Size) {
  SelectionRecord Record = {*Buffer, *Size, EFI_NOT_FOUND, nullptr, 0, {}};
  FileChoice Choice = mChooser ? mChooser() : FileChoice::Fail();
  if (Choice.Fails) {
    if (Choice.ScribblesOnFailure) {
      *Buffer = reinterpret_cast<VOID *>(0xDEAD0000);
      *Size = 0x7FFFFFFF;
    }
    Record.Status = Choice.FailStatus;
    mSelections.push_back(Record);
    return Choice.FailStatus;
  }
  std::vector<uint8_t> Bytes = std::move(Choice.Bytes);  // up to 128 MiB: not copied
  if (Choice.Path) {
    // A directory, a FIFO or an oversized file is refused before anything is read.
    if (host::ReadHostFile(*Choice.Path, host::kLargestUpdateFile, &Bytes).Outcome != host::HostFileOutcome::Read) {
      mSelections.push_back(Record);
      return EFI_NOT_FOUND;
    }
    Record.Path = *Choice.Path;
    if (!Choice.NameGiven) {
      Choice.Name = NameOf(*Choice.Path);
    }
    if (!Choice.FolderGiven) {
      Choice.Folder = FolderOf(*Choice.Path);
    }
  }
  VOID *Delivered = nullptr;
  // An empty file still gets a buffer of its own, as firmware pools do.
  EFI_STATUS Status =
      mSystemTable->BootServices->AllocatePool(EfiBootServicesData, Bytes.empty() ? 1 : Bytes.size(), &Delivered);
  if (EFI_ERROR(Status)) {
    Record.Status = Status;
    mSelections.push_back(Record);
    return Status;
  }
  if (!Bytes.empty()) {
    memcpy(Delivered, Bytes.data(), Bytes.size());
  }
  WriteVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, Choice.Name);
  WriteVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, Choice.Folder);
  *Buffer = Delivered;
  *Size = Bytes.size();
  Record.Status = EFI_SUCCESS;
  Record.Delivered = Delivered;
  Record.Size = Bytes.size();
  mSelections.push_back(Record);
  return EFI_SUCCESS;
}

}  // namespace emu
