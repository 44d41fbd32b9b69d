// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated file-selection provider: what it delivers, the variables it
// writes, and the failures that deliver nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Core/Platform.h"
#include "FileSelect/FileSelectProvider.h"

namespace {

// Exercises the file-selection protocol as its caller sees it, with the provider told beforehand
// what the user would choose. SetUp installs the provider on a fresh platform, locates its
// protocol and writes a small host file; a test then queues a choice, calls SelectUpdateFile and
// inspects the buffer, the variables and the provider's record. A delivered buffer belongs to the
// caller, so tests that succeed free it.
class FileSelectProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Turns any problem the platform reports into a test failure, even if the checks of the test
    // itself pass.
    mMachine.SetProblemHandler([](const std::string &Message) { ADD_FAILURE() << Message; });
    mProvider = &emu::InstallDefaultFileSelect(mMachine);
    EFI_GUID Guid = gUpdateFileSelectProtocolGuid;
    ASSERT_EQ(mMachine.BootServices()->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&mProtocol)),
              EFI_SUCCESS);
    mFolder = ::testing::TempDir();
    // The name is appended directly below, so the folder has to end in a separator.
    if (mFolder.empty() || mFolder.back() != '/') {
      mFolder += '/';
    }
    mPath = mFolder + "Update File.bin";
    // The temporary stream closes at the end of the statement, so all 10 bytes are in the file
    // before a test selects it.
    std::ofstream(mPath, std::ios::binary) << "MZ payload";
  }
  void TearDown() override { std::remove(mPath.c_str()); }

  // Returns the stored text with its terminator, which is why expected values add a null
  // character. An absent variable gives nullopt, distinct from an empty one.
  std::optional<std::u16string> Variable(const std::u16string &Name, UINT32 *Attributes = nullptr) {
    auto Value = mMachine.Variables().Find(Name, gBiosUpdateVariableGuid);
    if (!Value) {
      return std::nullopt;
    }
    if (Attributes != nullptr) {
      *Attributes = Value->Attributes;
    }
    // The store holds bytes and a character takes two, so 30 bytes become 15 characters.
    std::u16string Text(Value->Data.size() / 2, u'\0');
    memcpy(Text.data(), Value->Data.data(), Text.size() * 2);
    return Text;
  }

  emu::Platform mMachine;
  emu::FileSelectProvider *mProvider = nullptr;
  UPDATE_FILE_SELECT_PROTOCOL *mProtocol = nullptr;
  std::string mFolder;
  std::string mPath;
};

TEST_F(FileSelectProviderTest, DeliversThePoolBufferAndWritesBothVariables) {
  mProvider->Always(emu::FileChoice::File(mPath));
  // Recognisable starting values: both must be overwritten on success, and the provider must
  // record the incoming pointer, which is checked at the end.
  VOID *Buffer = reinterpret_cast<VOID *>(0x1234);
  UINTN Size = 99;
  ASSERT_EQ(mProtocol->SelectUpdateFile(&Buffer, &Size), EFI_SUCCESS);
  ASSERT_EQ(Size, 10u);
  EXPECT_EQ(memcmp(Buffer, "MZ payload", 10), 0);
  auto Pool = mMachine.Memory().Find(Buffer);
  ASSERT_TRUE(Pool);
  // The buffer has to be the start of the pool allocation, since FreePool takes that address.
  EXPECT_EQ(Pool->Address, reinterpret_cast<uint64_t>(Buffer));
  EXPECT_EQ(Pool->Type, EfiBootServicesData);

  UINT32 NameAttributes = 0, FolderAttributes = 0;
  EXPECT_EQ(Variable(u"BiosUpdateFileName", &NameAttributes), std::u16string(u"Update File.bin") + u'\0');
  std::u16string Folder = *Variable(u"BiosUpdateFilePath", &FolderAttributes);
  // Boot-service access 2 plus runtime access 4; the non-volatile bit 1 is not set.
  EXPECT_EQ(NameAttributes, 6u);
  EXPECT_EQ(FolderAttributes, 6u);
  // Keeps the subtraction in the next line from wrapping below zero.
  ASSERT_GE(Folder.size(), 2u);
  EXPECT_EQ(Folder.substr(Folder.size() - 2), std::u16string(u"\\") + u'\0');  // trailing separator
  EXPECT_EQ(Folder.front(), u'\\');
  // The host path uses forward slashes, and none may survive in the variable.
  EXPECT_EQ(Folder.find(u'/'), std::u16string::npos);

  ASSERT_EQ(mProvider->Selections().size(), 1u);
  EXPECT_EQ(mProvider->Selections()[0].BufferIn, reinterpret_cast<VOID *>(0x1234));
  EXPECT_EQ(mProvider->Selections()[0].Delivered, Buffer);
  EXPECT_EQ(mMachine.BootServices()->FreePool(Buffer), EFI_SUCCESS);
}

TEST_F(FileSelectProviderTest, FailuresDeliverNothing) {
  struct {
    const char *Name;
    emu::FileChoice Choice;
    EFI_STATUS Status;
  } const Cases[] = {
      {"user_cancels", emu::FileChoice::Fail(EFI_ABORTED), EFI_ABORTED},
      {"unreadable_file", emu::FileChoice::File(mFolder + "no such file"), EFI_NOT_FOUND},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    mProvider->Always(Case.Choice);
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    EXPECT_EQ(mProtocol->SelectUpdateFile(&Buffer, &Size), Case.Status);
    EXPECT_EQ(Buffer, nullptr);
    EXPECT_EQ(Size, 0u);
    // Checked in each round, so a failed selection may not leave an allocation behind.
    EXPECT_TRUE(mMachine.Memory().Leaks().empty());
    EXPECT_FALSE(Variable(u"BiosUpdateFileName"));
    EXPECT_FALSE(Variable(u"BiosUpdateFilePath"));
  }
}

TEST_F(FileSelectProviderTest, DataChoiceWithoutFolderDeletesThePathVariable) {
  // The first choice sets the path variable so that the second, which has no folder, has something
  // to delete. With an empty store the final check would prove nothing.
  mProvider->InTurn({emu::FileChoice::File(mPath), emu::FileChoice::Data({'M'}, u"Name.efi", std::nullopt)});
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(mProtocol->SelectUpdateFile(&Buffer, &Size), EFI_SUCCESS);
  EXPECT_TRUE(Variable(u"BiosUpdateFilePath"));
  // Buffer keeps its freed address; the next selection replaces it.
  mMachine.BootServices()->FreePool(Buffer);
  ASSERT_EQ(mProtocol->SelectUpdateFile(&Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 1u);
  EXPECT_EQ(Variable(u"BiosUpdateFileName"), std::u16string(u"Name.efi") + u'\0');
  EXPECT_FALSE(Variable(u"BiosUpdateFilePath"));
  mMachine.BootServices()->FreePool(Buffer);
}

}  // namespace
