// SPDX-License-Identifier: BSD-2-Clause-Patent
// Image loading as firmware does it: a fresh copy per load with its own
// globals, a loaded-image protocol describing it, removal on a failed entry
// or a successful Unload, and a loud stop for calls into an unloaded image.
#include <string>
#include <vector>

#include "LoaderTestImage.h"
#include "PlatformTest.h"

namespace emu {
namespace {

// Loads a small test image through Machine.Images() and checks what the platform holds before and
// after its entry and unload. The tests steer the image with variables written by SetStatus, and
// look into a loaded copy through the protocol it installs on its own handle. The image reads a
// variable when its entry or unload runs, so each must be set before that call. Pointers into a
// copy are good only until it is unloaded.
class ImageLoaderTest : public PlatformTest {
 protected:
  // Stores the value as its eight raw bytes, which is the form the image reads back into a UINT64.
  // A later call for the same name replaces the value, as the tests that change a status between
  // calls rely on.
  void SetStatus(const CHAR16 *Name, UINT64 Value) {
    Machine.Variables().Put(Name, gLoaderTestImageVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            std::vector<uint8_t>((uint8_t *)&Value, (uint8_t *)&Value + sizeof(Value)));
  }
  // The status is dropped, so the pointer is what tells whether the protocol was found.
  LOADER_TEST_IMAGE_PROTOCOL *ProtocolOn(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    Machine.BootServices()->HandleProtocol(Handle, &gLoaderTestImageProtocolGuid, &Interface);
    return (LOADER_TEST_IMAGE_PROTOCOL *)Interface;
  }
  // The range is half open: the address ImageBase + ImageSize is already outside.
  static bool Inside(const EFI_LOADED_IMAGE_PROTOCOL *Image, const void *P) {
    return (uint64_t)P >= (uint64_t)Image->ImageBase && (uint64_t)P < (uint64_t)Image->ImageBase + Image->ImageSize;
  }
  const std::string Module = LOADER_TEST_IMAGE_PATH;
};

TEST_F(ImageLoaderTest, LoadedImageDescribesTheCopyAndItsCodeType) {
  for (EFI_MEMORY_TYPE CodeType : {EfiBootServicesCode, EfiRuntimeServicesCode}) {
    LoadResult R = Machine.Images().LoadDriver(Module, {CodeType});
    ASSERT_EQ(R.Status, EFI_SUCCESS);
    EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
    ASSERT_EQ(Machine.BootServices()->HandleProtocol(R.ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image),
              EFI_SUCCESS);
    EXPECT_EQ(Image->ImageCodeType, CodeType);
    EXPECT_EQ(Image->SystemTable, Machine.SystemTable());
    LOADER_TEST_IMAGE_PROTOCOL *P = ProtocolOn(R.ImageHandle);
    ASSERT_NE(P, nullptr);
    EXPECT_TRUE(Inside(Image, P)) << "the interface is the image's own data";
    EXPECT_TRUE(Inside(Image, (const void *)P->Notify)) << "and its code";
    // The image can only return the table it was given through HalHostConnect.
    EXPECT_EQ(P->Bus(), Machine.Bus().HostTable()) << "connected to the bus before the entry";
    EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  }
}

TEST_F(ImageLoaderTest, EveryLoadHasItsOwnCodeAndGlobals) {
  LoadResult First = Machine.Images().LoadDriver(Module);
  LoadResult Second = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(First.Status, EFI_SUCCESS);
  ASSERT_EQ(Second.Status, EFI_SUCCESS);
  LOADER_TEST_IMAGE_PROTOCOL *A = ProtocolOn(First.ImageHandle);
  LOADER_TEST_IMAGE_PROTOCOL *B = ProtocolOn(Second.ImageHandle);
  ASSERT_TRUE(A != nullptr && B != nullptr);
  EXPECT_NE(A, B);
  EXPECT_NE((void *)A->EntryCount, (void *)B->EntryCount);
  // With shared globals the second load would have raised one common counter to 2.
  EXPECT_EQ(A->EntryCount(), 1u);
  EXPECT_EQ(B->EntryCount(), 1u);
  EXPECT_EQ(Machine.Images().Loaded().size(), 2u);
}

TEST_F(ImageLoaderTest, FailedEntryOrSuccessfulUnloadRemovesTheImage) {
  SetStatus(LOADER_TEST_ENTRY_STATUS, EFI_ABORTED);
  LoadResult Failed = Machine.Images().LoadDriver(Module);
  EXPECT_EQ(Failed.Status, EFI_ABORTED);
  EXPECT_EQ(Failed.ImageHandle, nullptr);
  EXPECT_TRUE(Machine.Images().Loaded().empty());
  EXPECT_EQ(Machine.Protocols().InterfaceCount(gEfiLoadedImageProtocolGuid), 0u);

  // The variable outlives the failed image, so it has to be reset or the next load would fail as
  // well.
  SetStatus(LOADER_TEST_ENTRY_STATUS, EFI_SUCCESS);
  LoadResult R = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  // Setting this after the load is early enough, because the image reads it only when Unload runs.
  SetStatus(LOADER_TEST_UNLOAD_STATUS, EFI_ACCESS_DENIED);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_ACCESS_DENIED);
  EXPECT_EQ(Machine.Images().Loaded().size(), 1u) << "a refused unload leaves the image";
  SetStatus(LOADER_TEST_UNLOAD_STATUS, EFI_SUCCESS);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(Machine.Images().Loaded().empty());
  // A handle exists only while it carries a protocol. Unload removed the image's own one, and the
  // loaded-image protocol went with the image.
  EXPECT_FALSE(Machine.Protocols().IsHandle(R.ImageHandle)) << "its last protocol went with it";
  // The handle is no longer known, so a second unload is refused.
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_INVALID_PARAMETER);
}

TEST_F(ImageLoaderTest, ImageWithoutUnloadCannotBeUnloaded) {
  // The value does not matter, only that the variable exists.
  SetStatus(LOADER_TEST_NO_UNLOAD, 1);
  LoadResult R = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_UNSUPPORTED);
  EXPECT_EQ(Machine.Images().Loaded().size(), 1u);
}

TEST_F(ImageLoaderTest, ProtocolLeftOnTheHandleOfAGoneImageIsAProblem) {
  std::vector<std::string> Problems;
  Machine.SetProblemHandler([&](const std::string &M) { Problems.push_back(M); });
  // Makes Unload succeed while its protocol stays installed on the handle.
  SetStatus(LOADER_TEST_KEEP_PROTOCOL, 1);
  LoadResult R = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  ASSERT_EQ(Problems.size(), 1u);
  EXPECT_NE(Problems[0].find(GuidText(gLoaderTestImageProtocolGuid)), std::string::npos) << Problems[0];
  // The leftover is reported but not cleaned up, so a lookup still returns a pointer into the
  // unloaded range.
  EXPECT_EQ(Machine.Protocols().InterfaceCount(gLoaderTestImageProtocolGuid), 1u) << "not hidden";
  EXPECT_TRUE(Machine.Images().InUnloadedImage(ProtocolOn(R.ImageHandle)));
}

using ImageLoaderDeathTest = ImageLoaderTest;

TEST_F(ImageLoaderDeathTest, NotifyFunctionLeftBehindByAnUnloadedImageFailsLoudly) {
  LoadResult R = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  // Fetched before the unload, since Unload takes the protocol off the handle.
  EFI_EVENT_NOTIFY LeftBehind = ProtocolOn(R.ImageHandle)->Notify;
  EFI_EVENT Event;
  ASSERT_EQ(Machine.BootServices()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LeftBehind, nullptr, &Event),
            EFI_SUCCESS);
  ASSERT_EQ(Machine.Images().UnloadDriver(R.ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(Machine.Images().InUnloadedImage((const void *)LeftBehind));
  // At TPL_APPLICATION the signal runs the TPL_CALLBACK notify at once, so the call goes straight
  // into the unloaded range.
  EXPECT_DEATH(Machine.BootServices()->SignalEvent(Event), "inside an image that was unloaded");
  LoadResult Again = Machine.Images().LoadDriver(Module);
  ASSERT_EQ(Again.Status, EFI_SUCCESS);
  // If the range were reused, a stale pointer would silently run the new copy's code.
  EXPECT_NE((const void *)ProtocolOn(Again.ImageHandle)->Notify, (const void *)LeftBehind)
      << "the old range is never handed to a new copy";
}

}  // namespace
}  // namespace emu
