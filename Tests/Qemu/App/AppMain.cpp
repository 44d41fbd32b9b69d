// SPDX-License-Identifier: BSD-2-Clause-Patent
// Entry of the test application. The Shell starts it with one command word
// and an optional argument ("FusQemuApp.efi load-cycles 100"); it runs that
// command and ends with the DONE line.
#include "App.h"
#include "Protocol/LoadedImage.h"
#include "Report.h"

namespace {

struct COMMAND_ENTRY {
  const CHAR16 *Name;
  APP_COMMAND Run;
};

const COMMAND_ENTRY kCommands[] = {
    {u"probe-first", CmdProbeFirst},
    {u"probe-second", CmdProbeSecond},
    {u"after-unload", CmdAfterUnload},
    {u"unload-driver", CmdUnloadDriver},
    {u"load-cycles", CmdLoadCycles},
    {u"pcd-probe", CmdPcdProbe},
    {u"pcd-integrity", CmdPcdIntegrity},
    {u"tsc", CmdTsc},
    {u"tsc-loads", CmdTscLoads},
    {u"flash-probe", CmdFlashProbe},
    {u"exit-boot", CmdExitBoot},
    {u"screen", CmdScreen},
    {u"identity", CmdIdentity},
    {u"console-probe", CmdConsoleProbe},
    {u"answers", CmdAnswers},
};

// Words of the command line: the program name first, then the command and its argument.
const CHAR16 *NextWord(const CHAR16 *P, CHAR16 *Word, UINTN Capacity) {
  while (*P == u' ') {
    P++;
  }
  UINTN Length = 0;
  while (*P != 0 && *P != u' ') {
    if (Length + 1 < Capacity) {
      Word[Length++] = *P;
    }
    P++;
  }
  Word[Length] = 0;
  return P;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI AppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  TakeTables(ImageHandle, SystemTable);

  static CHAR16 CommandLine[256];
  CommandLine[0] = 0;
  EFI_LOADED_IMAGE_PROTOCOL *Image;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) &&
      Image->LoadOptions != nullptr) {
    UINTN Characters = Image->LoadOptionsSize / sizeof(CHAR16);
    if (Characters > 255) {
      Characters = 255;
    }
    const CHAR16 *Options = (const CHAR16 *)Image->LoadOptions;
    UINTN Index = 0;
    for (; Index < Characters && Options[Index] != 0; Index++) {
      CommandLine[Index] = Options[Index];
    }
    CommandLine[Index] = 0;
  }
  CHAR16 Program[128];
  CHAR16 Command[64];
  const CHAR16 *Rest = NextWord(CommandLine, Program, 128);
  Rest = NextWord(Rest, Command, 64);
  while (*Rest == u' ') {
    Rest++;
  }
  for (const COMMAND_ENTRY &Entry : kCommands) {
    if (SameText(Entry.Name, Command)) {
      Entry.Run(Rest);
      ReportDone(Command);
      return ReportFailures() == 0 ? EFI_SUCCESS : EFI_ABORTED;
    }
  }
  Check(FALSE, u"command", u"unknown command '%s'", Command);
  ReportDone(Command);
  return EFI_INVALID_PARAMETER;
}
