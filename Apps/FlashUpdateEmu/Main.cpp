// flash-update-emu: the driver's main job on the emulated platform. Loads the
// driver as the DXE dispatcher would, reports the start-up outcome, unloads it
// and reports that. Exit status: 0 all went as expected, 1 load or unload
// failed, 2 bad command line, 3 ConIn ran out of keys.
#include <cstdio>
#include <cstdlib>

#include "DefaultPlatform.h"
#include "Flash/FlashWindow.h"
#include "FlashReport.h"
#include "Options.h"
#include "PlatformReport.h"
#include "Platforms/DefaultFlash.h"
#include "Platforms/PlatformPeers.h"
#include "Platform.h"
#include "PrintStrings.h"
#include "Protocol/FlashUpdateScreen.h"
#include "StatusText.h"

#ifndef FUS_DRIVER_MODULE_PATH
#error "FUS_DRIVER_MODULE_PATH names the host build of the driver"
#endif

namespace {

void ReportPool(emu::Platform &Machine, const char *When) {
  auto Leaks = Machine.Memory().Leaks();
  uint64_t Bytes = 0;
  for (const auto &A : Leaks) {
    Bytes += A.Size;
  }
  std::printf("memory still allocated %s: %zu allocation(s), %llu bytes\n", When, Leaks.size(),
              (unsigned long long)Bytes);
  for (const auto &A : Leaks) {
    std::printf("  #%llu %s type %u, %llu bytes at 0x%llX\n", (unsigned long long)A.Sequence,
                A.Kind == emu::AllocationKind::Pool ? "pool " : "pages", (unsigned)A.Type,
                (unsigned long long)A.Size, (unsigned long long)A.Address);
  }
}

const char *Presence(emu::Platform &Machine) {
  VOID *Interface = nullptr;
  return Machine.Protocols().LocateProtocol(&gFlashUpdateScreenProtocolGuid, nullptr, &Interface) == EFI_SUCCESS
             ? "present"
             : "absent";
}

}  // namespace

int main(int Argc, char **Argv) {
  MainOptions Options;
  Options.DriverPath = FUS_DRIVER_MODULE_PATH;
  switch (ParseOptions(Argc, Argv, Options)) {
    case ParseOutcome::Help:
      PrintHelp(Argv[0]);
      return 0;
    case ParseOutcome::Error:
      return 2;
    case ParseOutcome::Run:
      break;
  }

  emu::Platform Machine;
  emu::SetUpDefaultPlatform(Machine);
  emu::PlatformPeers::Of(Machine)->Clock.SetTscFrequency(Options.TscHz);
  if (!Options.FlashPart.empty()) {
    emu::FitFlashPart(Machine, Options.FlashPart);
  }
  Machine.Keys().SetExhaustedHandler([&Machine] {
    std::fprintf(stderr, "flash-update-emu: ConIn has no more keys\n");
    Machine.Images().DiscardCopies();
    std::exit(3);
  });
  Machine.Console().SetMode(Options.ConsoleMode);
  if (!Options.Bvdt.empty()) {
    emu::FlashWindow::Get().SetBvdt(Options.Bvdt.data(), Options.Bvdt.size());
  }

  std::printf("driver: %s\n", Options.DriverPath.c_str());
  emu::LoadResult Load = Machine.Images().LoadDriver(Options.DriverPath, {Options.ImageCodeType});
  std::printf("load: %s\n", emu::StatusText(Load.Status).c_str());
  std::printf("FLASH_UPDATE_SCREEN_PROTOCOL: %s\n", Presence(Machine));
  std::printf("%s\n", TscFrequencyReport(Machine).c_str());
  std::printf("%s\n", FlashPartReport(Machine).c_str());
  if (Options.PrintSpiTrace) {
    std::printf("%s", SpiTraceReport(Machine).c_str());
  }
  if (Options.PrintBootScript) {
    std::printf("%s", BootScriptReport(Machine, "after start-up").c_str());
    emu::PlatformPeers::Of(Machine)->InstallDxeSmmReadyToLock(Machine);
    std::printf("%s", BootScriptReport(Machine, "after the DXE SMM ready-to-lock protocol").c_str());
  }
  ReportPool(Machine, "after load");
  if (EFI_ERROR(Load.Status)) {
    return 1;
  }
  if (Options.PrintStrings) {
    emu::PrintDriverStrings(Machine);
  }

  EFI_STATUS Unload = Machine.Images().UnloadDriver(Load.ImageHandle);
  std::printf("unload: %s\n", emu::StatusText(Unload).c_str());
  std::printf("FLASH_UPDATE_SCREEN_PROTOCOL after unload: %s\n", Presence(Machine));
  ReportPool(Machine, "after unload");
  return Unload == EFI_SUCCESS ? 0 : 1;
}
