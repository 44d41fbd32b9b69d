// SPDX-License-Identifier: BSD-2-Clause-Patent
// flash-update-emu: the driver's main job on the emulated platform. Loads the
// driver as the DXE dispatcher would and reports the start-up outcome; then an
// emulated caller runs the update screen (in the terminal, or on --keys) and
// reports what it received; then the driver is unloaded. Exit status: 0 when
// RunUpdateScreen returned EFI_SUCCESS, 1 for any other result or a failed
// load, 2 bad command line or unreadable file, 3 no more keys. Without a
// terminal and without --keys the screen is not run (a note on stderr): the
// status is then that of the load and unload alone. --platform picks the
// platform variants; --sequence replaces load, screen, unload by a scripted
// order of platform events (Sequence.h). A report that cannot be written
// (standard output closed, a full disk) ends the program with status 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Core/Platform.h"
#include "Core/StatusText.h"
#include "FileSelect/ConsolePicker.h"
#include "FileSelect/FileSelectProvider.h"
#include "Flash/FlashWindow.h"
#include "FlashReport.h"
#include "HostFile.h"
#include "Options.h"
#include "PlatformOptions.h"
#include "PlatformReport.h"
#include "Platforms/DefaultFlash.h"
#include "Platforms/DefaultPlatform.h"
#include "Platforms/PlatformPeers.h"
#include "Platforms/PlatformVariants.h"
#include "PrintStrings.h"
#include "Protocol/FlashUpdateScreen.h"
#include "Sequence.h"
#include "StartupReport.h"
#include "Terminal.h"
#include "TerminalKeys.h"
#include "TerminalText.h"
#include "UpdateCall.h"

#ifndef FUS_DRIVER_MODULE_PATH
#error "FUS_DRIVER_MODULE_PATH names the host build of the driver"
#endif
#ifndef FUS_SAMPLES_DIR
#error "FUS_SAMPLES_DIR names the folder of the sample update files"
#endif

namespace {

// The files the selection dialog offers: the samples that were built.
std::vector<std::string> SampleFiles() {
  std::vector<std::string> Files;
  for (const char *Name : {"TavroUpdate.efi", "TavroUpdateAt0x200.bin", "TavroDriver.efi", "NoImage.bin"}) {
    std::string Path = std::string(FUS_SAMPLES_DIR) + "/" + Name;
    if (std::ifstream(Path).good()) {
      Files.push_back(Path);
    }
  }
  return Files;
}

std::string AbsolutePath(const std::string &Path) {
  char *Resolved = realpath(Path.c_str(), nullptr);
  if (Resolved == nullptr) {
    return Path;
  }
  std::string Text = Resolved;
  free(Resolved);
  return Text;
}

// A standard stream that was closed is taken by /dev/null, standard output
// read-only: its writes then fail and are reported, instead of landing in
// whatever file the program opens next under that descriptor.
void ReserveStandardStreams() {
  for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(Fd, F_GETFD) == -1 && errno == EBADF) {
      int Null = open("/dev/null", (Fd == STDERR_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
      if (Null >= 0 && Null != Fd) {
        dup2(Null, Fd);  // the copy does not inherit O_CLOEXEC
        close(Null);
      }
      if (Null == Fd) {
        fcntl(Fd, F_SETFD, 0);
      }
    }
  }
}

// Status, unless the report on standard output could not be written whole.
int StatusAfterReport(int Status) {
  errno = 0;
  bool Failed = std::fflush(stdout) != 0;
  int Error = errno;
  if (Failed || std::ferror(stdout)) {
    std::fprintf(stderr, "flash-update-emu: the report could not be written to standard output%s%s\n",
                 Error != 0 ? ": " : "", Error != 0 ? std::strerror(Error) : "");
    return 2;
  }
  return Status;
}

int Run(int Argc, char **Argv);

}  // namespace

int main(int Argc, char **Argv) {
  ReserveStandardStreams();
  return StatusAfterReport(Run(Argc, Argv));
}

namespace {

int Run(int Argc, char **Argv) {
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

  if (Options.SelectFails && !Options.UpdateFile.empty()) {
    std::fprintf(stderr, "%s: --select-fails and --update-file exclude each other\n", Argv[0]);
    return 2;
  }
  if (!Options.UpdateFile.empty()) {
    std::string Shown = host::TerminalText(Options.UpdateFile);
    host::HostFileCheck Check = host::ReadHostFile(Options.UpdateFile, host::kLargestUpdateFile, nullptr);
    if (Check.Outcome == host::HostFileOutcome::TooLarge) {
      std::fprintf(stderr, "%s: the update file \"%s\" holds %llu bytes; the file selection delivers at most %s\n",
                   Argv[0], Shown.c_str(), (unsigned long long)Check.Size, host::kLargestUpdateFileText);
      return 2;
    }
    if (Check.Outcome != host::HostFileOutcome::Read) {
      std::fprintf(stderr, "%s: cannot read the update file \"%s\": %s\n", Argv[0], Shown.c_str(),
                   Check.Problem.c_str());
      return 2;
    }
  }
  bool Interactive = !Options.Keys.has_value();
  // Without a terminal and without --keys nothing could answer the screen:
  // the driver is loaded and unloaded with its reports, the screen is left out.
  bool RunScreen = !Interactive || (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));

  emu::Platform Machine;
  emu::SetUpPlatformVariants(Machine, Options.Platforms);  // names checked when parsed
  emu::PlatformPeers::Of(Machine)->Clock.SetTscFrequency(Options.TscHz);
  if (!Options.FlashPart.empty()) {
    emu::FitFlashPart(Machine, Options.FlashPart);
  }
  Machine.Keys().SetExhaustedHandler([&Machine, &Options] {
    std::fprintf(stderr, "flash-update-emu: the --keys list ran out while the firmware waited for a key\n");
    if (Options.PrintScreen) {
      // Where the script stopped: the console as the firmware left it waiting.
      std::fputs(host::TerminalLines(Machine.Console().Dump()).c_str(), stdout);
      std::fflush(stdout);
    }
    std::exit(StatusAfterReport(3));
  });
  Machine.Console().SetMode(Options.ConsoleMode);
  if (!Options.Bvdt.empty()) {
    emu::FlashWindow::Get().SetBvdt(Options.Bvdt.data(), Options.Bvdt.size());
  }

  emu::FileSelectProvider &Provider = *Machine.Find<emu::FileSelectProvider>();
  if (Options.SelectFails) {
    Provider.Always(emu::FileChoice::Fail());
  } else {
    std::vector<std::string> Samples = SampleFiles();
    EFI_SYSTEM_TABLE *SystemTable = Machine.SystemTable();
    if (Options.UpdateFile.empty()) {
      Provider.SetChooser([SystemTable, Samples] { return emu::PickFileOnConsole(SystemTable, Samples); });
    } else {
      // Read at each selection: a file changed since start-up is shown in the dialog with the reason.
      std::string Path = AbsolutePath(Options.UpdateFile);
      Provider.SetChooser([SystemTable, Samples, Path] { return emu::OfferFileOnConsole(SystemTable, Path, Samples); });
    }
  }

  // The update screen as an emulated caller runs it; its status.
  fus::UpdateOutcome Outcome;
  auto Screen = [&]() -> EFI_STATUS {
    if (!RunScreen) {
      std::fprintf(stderr, "%s: no terminal and no --keys: the update screen is not run\n", Argv[0]);
      return EFI_NOT_READY;
    }
    if (Interactive) {
      std::fflush(stdout);  // the terminal is written directly from here on
      if (!fus::StartTerminal()) {
        std::fprintf(stderr, "%s: the terminal cannot be switched to raw input\n", Argv[0]);
        std::exit(3);
      }
      fus::FeedKeysFromTerminal(Machine);
    } else {
      for (const EFI_INPUT_KEY &Key : *Options.Keys) {
        Machine.Keys().Push(Key);
      }
    }
    Outcome = fus::CallUpdateScreen(Machine);
    if (Interactive) {
      fus::RenderConsole(fus::SnapshotOf(Machine.Console()));
      fus::RestoreTerminal();
    }
    std::fputs(fus::DescribeOutcome(Outcome).c_str(), stdout);
    return Outcome.Status;
  };
  if (Options.Sequence) {
    return RunSequence(Machine, Options, Screen);
  }

  std::printf("driver: %s\n", host::TerminalText(Options.DriverPath).c_str());
  emu::LoadResult Load = Machine.Images().LoadDriver(Options.DriverPath, {Options.ImageCodeType});
  std::printf("load: %s\n", emu::StatusText(Load.Status).c_str());
  if (!Load.Problem.empty()) {
    std::fprintf(stderr, "%s: --driver: %s\n", Argv[0], host::TerminalText(Load.Problem).c_str());
    return 2;
  }
  PrintStartupReport(Machine, Options);
  if (Options.PrintBootScript) {
    std::printf("%s", BootScriptReport(Machine, "after start-up").c_str());
    emu::PlatformPeers::Of(Machine)->InstallDxeSmmReadyToLock(Machine);
    std::printf("%s", BootScriptReport(Machine, "after the DXE SMM ready-to-lock protocol").c_str());
  }
  PrintMemoryReport(Machine, "after load");
  if (EFI_ERROR(Load.Status)) {
    return 1;
  }
  if (Options.PrintStrings) {
    emu::PrintDriverStrings(Machine);
  }

  if (!RunScreen) {
    std::fprintf(stderr,
                 "%s: no terminal to read keys from and no --keys given, so the update screen is not run "
                 "(give --keys=K1,K2,...)\n",
                 Argv[0]);
  } else {
    Outcome.Status = Screen();
  }

  EFI_STATUS Unload = Machine.Images().UnloadDriver(Load.ImageHandle);
  std::printf("unload: %s\n", emu::StatusText(Unload).c_str());
  std::printf("FLASH_UPDATE_SCREEN_PROTOCOL after unload: %s\n", ProtocolPresence(Machine));
  PrintMemoryReport(Machine, "after unload");
  if (Options.PrintScreen) {
    std::fputs(host::TerminalLines(Machine.Console().Dump()).c_str(), stdout);
  }
  if (!RunScreen) {
    return Unload == EFI_SUCCESS ? 0 : 1;  // a load-and-unload run, as before the screen existed
  }
  return Outcome.Status == EFI_SUCCESS ? 0 : 1;
}

}  // namespace
