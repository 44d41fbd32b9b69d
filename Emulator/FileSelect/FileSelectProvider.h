// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated UPDATE_FILE_SELECT_PROTOCOL provider. It speaks only UEFI: each
// SelectUpdateFile asks the chooser what the "user" picked, delivers the
// file's bytes in a new EfiBootServicesData pool buffer and writes
// BiosUpdateFileName and BiosUpdateFilePath (attributes BS|RT) for it, or
// fails without delivering anything. The protocol member has no context: it
// serves the provider the current platform had installed last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Platform.h"
#include "Protocol/UpdateFileSelect.h"

namespace emu {

struct FileChoice {
  bool Fails = false;
  EFI_STATUS FailStatus = EFI_NOT_FOUND;
  // A careless provider: on failure it still overwrites *Buffer and *Size.
  bool ScribblesOnFailure = false;
  // Either a host file (read at selection time; anything but a regular file of
  // at most kLargestUpdateFile bytes fails the selection with EFI_NOT_FOUND)
  // or Bytes as given.
  std::optional<std::string> Path;
  std::vector<uint8_t> Bytes;
  // Variable texts; by default the file's name and its folder (UEFI separators,
  // trailing '\'). A variable set to nullopt here is deleted instead.
  std::optional<std::u16string> Name;
  std::optional<std::u16string> Folder;
  bool NameGiven = false;
  bool FolderGiven = false;

  static FileChoice Fail(EFI_STATUS Status = EFI_NOT_FOUND);
  static FileChoice File(const std::string &HostPath);
  static FileChoice Data(std::vector<uint8_t> Bytes, std::u16string Name, std::optional<std::u16string> Folder);
};

struct SelectionRecord {
  VOID *BufferIn;
  UINTN SizeIn;
  EFI_STATUS Status;
  VOID *Delivered;  // null unless EFI_SUCCESS
  UINTN Size;
  std::string Path;  // host file, empty for data choices
};

class FileSelectProvider {
 public:
  using Chooser = std::function<FileChoice()>;

  // Installs the protocol on a new handle of Machine. The destructor leaves
  // the firmware alone; Uninstall takes the protocol away.
  explicit FileSelectProvider(Platform &Machine);
  EFI_STATUS Uninstall();
  FileSelectProvider(const FileSelectProvider &) = delete;
  FileSelectProvider &operator=(const FileSelectProvider &) = delete;

  // Asked at every selection; without one, selections fail with EFI_NOT_FOUND.
  void SetChooser(Chooser Choose) { mChooser = std::move(Choose); }
  // Shorthands: every selection delivers this choice.
  void Always(FileChoice Choice);
  // One choice per selection in turn; the last one repeats.
  void InTurn(std::vector<FileChoice> Choices);

  EFI_HANDLE Handle() const { return mHandle; }
  const std::vector<SelectionRecord> &Selections() const { return mSelections; }

  // Host path to the variables' texts: name, and folder with UEFI separators
  // and a trailing '\'. Non-ASCII UTF-8 becomes UCS-2.
  static std::u16string NameOf(const std::string &HostPath);
  static std::u16string FolderOf(const std::string &HostPath);

 private:
  static EFI_STATUS EFIAPI SelectUpdateFileEntry(VOID **Buffer, UINTN *Size);
  EFI_STATUS Select(VOID **Buffer, UINTN *Size);
  void WriteVariable(const CHAR16 *Name, const std::optional<std::u16string> &Text);

  EFI_SYSTEM_TABLE *mSystemTable;
  UPDATE_FILE_SELECT_PROTOCOL mProtocol;
  EFI_HANDLE mHandle = nullptr;
  Chooser mChooser;
  std::vector<SelectionRecord> mSelections;
  PeerLink<FileSelectProvider> mLink;
};

// The default platform's provider: a new one that lives as long as Machine
// (Machine.Find<FileSelectProvider>() finds it). Selections fail until a
// chooser is set.
FileSelectProvider &InstallDefaultFileSelect(Platform &Machine);

}  // namespace emu
