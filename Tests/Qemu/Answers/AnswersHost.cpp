// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated platform's answers to the questions the test application asks
// real firmware (Tests/Qemu/App/Answers.h), one "@@FUS INFO answer" line
// each, as the application prints them.
//
//   answers-host [--platform=NAME[,NAME...]] [--contents=FILE]
//
// --platform sets the platform up as the named variants change it;
// --contents takes a firmware's answers and sets up the emulated PCD database
// with the token spaces, tokens and sizes its "pcd.order" and "pcd.contents"
// lines name, so that both are asked about the same entries. Exit status 0, or 2 for a bad
// command line or an unreadable file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Answers.h"
#include "App.h"
#include "Core/Guid.h"
#include "HostBus.h"
#include "Pcd/PcdDatabase.h"
#include "Platforms/PlatformPeers.h"
#include "Platforms/PlatformVariants.h"

namespace {

constexpr EFI_GUID kImageGuid = {0x2D81F6B0, 0x5A3C, 0x4E97, {0x8B, 0x14, 0x70, 0xC9, 0xE5, 0x2A, 0x63, 0xD1}};

void Print(const CHAR16 *Line) {
  std::string Text = "@@FUS INFO answer ";
  for (; *Line != 0; Line++) {
    Text += *Line < 0x80 ? (char)*Line : '?';
  }
  std::printf("%s\n", Text.c_str());
}

struct PairLess {
  bool operator()(const std::pair<EFI_GUID, UINTN> &A, const std::pair<EFI_GUID, UINTN> &B) const {
    int Order = std::memcmp(&A.first, &B.first, sizeof(EFI_GUID));
    return Order != 0 ? Order < 0 : A.second < B.second;
  }
};

bool ParseGuid(const std::string &Text, EFI_GUID *Guid) {
  unsigned D1, D2, D3, B[8];
  if (std::sscanf(Text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &D1, &D2, &D3, &B[0], &B[1], &B[2], &B[3],
                  &B[4], &B[5], &B[6], &B[7]) != 11) {
    return false;
  }
  *Guid = {D1, (UINT16)D2, (UINT16)D3, {}};
  for (int I = 0; I < 8; I++) {
    Guid->Data4[I] = (UINT8)B[I];
  }
  return true;
}

// The "pcd.order SPACE N: TOKEN ..." and "pcd.contents SPACE N: TOKEN/SIZE ..."
// lines of a firmware's answers (marker lines or bare ones): each space's
// tokens defined in the order the firmware lists them, with their sizes.
bool LoadPcdContents(const std::string &Path, emu::PcdDatabase &Pcd) {
  std::ifstream File(Path);
  if (!File) {
    return false;
  }
  std::vector<std::pair<EFI_GUID, std::vector<UINTN>>> Orders;
  std::map<std::pair<EFI_GUID, UINTN>, UINTN, PairLess> Sizes;
  std::string Line;
  while (std::getline(File, Line)) {
    size_t Order = Line.find("pcd.order ");
    size_t Contents = Line.find("pcd.contents ");
    if (Order == std::string::npos && Contents == std::string::npos) {
      continue;
    }
    std::istringstream Words(Line.substr(Order != std::string::npos ? Order + 10 : Contents + 13));
    std::string SpaceText, Part;
    Words >> SpaceText >> Part;
    EFI_GUID Space = emu::PcdDatabase::kDefaultSpace;
    if (SpaceText != "default" && !ParseGuid(SpaceText, &Space)) {
      return false;
    }
    if (Order != std::string::npos && (Orders.empty() || !emu::SameGuid(Orders.back().first, Space))) {
      Orders.push_back({Space, {}});
    }
    std::string Entry;
    while (Words >> Entry) {
      unsigned long Token = 0, Size = 0;
      if (Order != std::string::npos) {
        if (std::sscanf(Entry.c_str(), "%lx", &Token) != 1) {
          return false;
        }
        Orders.back().second.push_back(Token);
      } else if (std::sscanf(Entry.c_str(), "%lx/%lu", &Token, &Size) != 2 || Size > 4096) {
        return false;
      } else {
        Sizes[{Space, Token}] = Size;
      }
    }
  }
  for (const auto &[Space, Tokens] : Orders) {
    for (UINTN Token : Tokens) {
      auto It = Sizes.find({Space, Token});
      if (It == Sizes.end()) {
        return false;
      }
      if (It->second == 1 || It->second == 2 || It->second == 4 || It->second == 8) {
        Pcd.SetNumber(Space, Token, 0, It->second);
      } else {
        Pcd.SetBytes(Space, Token, std::vector<uint8_t>(It->second, 0));
      }
    }
  }
  return true;
}

}  // namespace

int main(int Argc, char **Argv) {
  std::vector<std::string> Variants;
  std::string Contents;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    if (Arg.rfind("--platform=", 0) == 0) {
      std::istringstream Names(Arg.substr(11));
      for (std::string Name; std::getline(Names, Name, ',');) {
        Variants.push_back(Name);
      }
    } else if (Arg.rfind("--contents=", 0) == 0) {
      Contents = Arg.substr(11);
    } else {
      std::fprintf(stderr, "usage: answers-host [--platform=NAME[,NAME...]] [--contents=FILE]\n");
      return 2;
    }
  }
  emu::Platform Machine;
  std::string Unknown;
  if (!emu::SetUpPlatformVariants(Machine, Variants, &Unknown)) {
    std::fprintf(stderr, "answers-host: unknown platform variant '%s'\n", Unknown.c_str());
    return 2;
  }
  // Misuse the emulated platform would stop at is an answer too.
  Machine.SetProblemHandler(
      [](const std::string &Message) { std::printf("@@FUS INFO answer emu.problem %s\n", Message.c_str()); });
  if (Machine.Find<emu::PcdDatabase>() != nullptr && !Contents.empty()) {
    // The firmware's entries take the place of the board's: a database of
    // their own, which the protocols' members serve from now on.
    auto Fresh = std::make_shared<emu::PcdDatabase>();
    Machine.Keep(Fresh);
    Fresh->Install(Machine);
    if (!LoadPcdContents(Contents, *Fresh)) {
      std::fprintf(stderr, "answers-host: cannot read the PCD contents in %s\n", Contents.c_str());
      return 2;
    }
  }
  static UINT32 Image;
  EFI_HANDLE Handle = nullptr;
  Machine.BootServices()->InstallProtocolInterface(&Handle, &kImageGuid, EFI_NATIVE_INTERFACE, &Image);
  TakeTables(Handle, Machine.SystemTable());
  HalHostConnect(Machine.Bus().HostTable());
  AskQuestions(Print);
  HalHostConnect(nullptr);
  return 0;
}
