// SPDX-License-Identifier: BSD-2-Clause-Patent
// The main job's command line: every option is found in the table, values
// come as "--name value" or "--name=value", and a bad command line is an
// error with a message (the program then exits with status 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Options.h"

namespace {

ParseOutcome Parse(std::vector<std::string> Args, MainOptions &Options) {
  Args.insert(Args.begin(), "flash-update-emu");
  std::vector<char *> Argv;
  for (std::string &A : Args) {
    Argv.push_back(A.data());
  }
  return ParseOptions((int)Argv.size(), Argv.data(), Options);
}

TEST(MainOptionsTest, AcceptsEachFormOfTheCoreOptions) {
  MainOptions O;
  EXPECT_EQ(Parse({"--driver", "/x/d.so", "--image-code-type=runtime", "--console-mode", "3"}, O), ParseOutcome::Run);
  EXPECT_EQ(O.DriverPath, "/x/d.so");
  EXPECT_EQ(O.ImageCodeType, EfiRuntimeServicesCode);
  EXPECT_EQ(O.ConsoleMode, 3u);
  EXPECT_EQ(Parse({"--help"}, O), ParseOutcome::Help);
}

TEST(MainOptionsTest, RefusesBadCommandLinesWithAMessage) {
  const std::vector<std::vector<std::string>> Bad = {
      {"--no-such-option"},
      {"--driver"},
      {"--console-mode", "4"},
      {"--console-mode=x"},
      {"--image-code-type", "data"},
      {"stray"},
      // Past 2^64 - 1, signed or padded frequencies are refused, not saturated or skipped over.
      {"--tsc-hz=18446744073709551616"},
      {"--tsc-hz=99999999999999999999999"},
      {"--tsc-hz=+5"},
      {"--tsc-hz= 5"},
  };
  for (const auto &Args : Bad) {
    MainOptions O;
    testing::internal::CaptureStderr();
    ParseOutcome Outcome = Parse(Args, O);
    std::string Message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Outcome, ParseOutcome::Error) << Args[0];
    EXPECT_NE(Message.find("flash-update-emu: "), std::string::npos) << Args[0];
  }
}

TEST(MainOptionsTest, EveryTableEntryIsNamedOnceAndHelped) {
  std::vector<std::string> Names;
  for (const OptionEntry &Entry : OptionTable()) {
    EXPECT_EQ(std::string(Entry.Name).rfind("--", 0), 0u) << Entry.Name;
    EXPECT_NE(std::string(Entry.Help), "") << Entry.Name;
    EXPECT_EQ(std::count(Names.begin(), Names.end(), Entry.Name), 0) << Entry.Name << " twice";
    Names.push_back(Entry.Name);
  }
}

}  // namespace
