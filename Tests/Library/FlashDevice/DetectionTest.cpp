// SPDX-License-Identifier: BSD-2-Clause-Patent
// Detection from PCD candidates: the remembered token first, the scan, the
// token stored back; candidate values bounded to their buffers; names cut to
// 32 bytes; the conversion into the device record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DriverStatusCodes.h"
#include "FlashDevice/FlashDevice.h"
#include "FlashDevice/FlashDeviceCandidate.h"
#include "FlashParts/FlashCandidates.h"
#include "FlashTestPlatform.h"
#include "Guid/FlashDeviceCandidates.h"
#include "Pcd/PcdAccess.h"
#include "RuntimeConversion/RuntimeConversion.h"
#include "Spi/Spi.h"

namespace {

struct DetectionTest : testing::Test {
  flashtest::FlashTestPlatform Board;
  std::vector<emu::FlashCandidate> Candidates;
  // Starts at a value the tests do not expect from a scan, so a success seen later was written by
  // FindFlashDevice.
  EFI_STATUS ScanStatus = EFI_NOT_STARTED;

  FLASH_DEVICE_CANDIDATE *Find() { return FindFlashDevice(&ScanStatus); }

  // Searches Candidates, so a test must store the result of LoadFlashCandidates there first. An
  // unknown name is recorded as a failure and yields 0, which lets the test run on.
  UINTN TokenOf(const char *Name) const {
    for (const emu::FlashCandidate &Candidate : Candidates) {
      if (Candidate.Part.Name == Name) {
        return Candidate.Token;
      }
    }
    ADD_FAILURE() << Name << " not loaded";
    return 0;
  }
  // Tokens whose descriptor was read, in order.
  std::vector<UINTN> DescriptorReads() const {
    std::vector<UINTN> Tokens;
    for (const emu::PcdCall &Call : Board.Pcd.Calls()) {
      // Only GetPtr calls in the descriptor token space count. The name is searched as a substring
      // because the log can put a prefix before it, as in "Pi.GetNextToken".
      if (Call.HasGuid && GuidEqual(Call.Guid, gFlashDeviceInfoTokenSpaceGuid) &&
          Call.Member.find("GetPtr") != std::string::npos) {
        Tokens.push_back(Call.Token);
      }
    }
    return Tokens;
  }
  static bool GuidEqual(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(A)) == 0; }
};

TEST_F(DetectionTest, RememberedTokenThatMatchesReadsOneCandidate) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  Candidates = emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts());
  const UINTN Fitted = TokenOf("W25Q64FV");
  // Loaded a second time because the token to remember is known only after the first load. This
  // relies on the same part list getting the same tokens again.
  emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts(), 1, (uint32_t)Fitted);
  // Drops the calls logged so far, so the checks below see only those of the scan.
  Board.Pcd.ClearCalls();

  FLASH_DEVICE_CANDIDATE *Found = Find();
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(std::string((const char *)Found->Name1), "W25Q64FV");
  EXPECT_EQ(DescriptorReads(), std::vector<UINTN>{Fitted});
  // No other candidate's values are read.
  for (const emu::PcdCall &Call : Board.Pcd.Calls()) {
    // GetNextToken is left out because walking a token space names other candidates' tokens
    // without reading their values.
    if (Call.HasGuid && Call.Member.find("GetNextToken") == std::string::npos &&
        (GuidEqual(Call.Guid, gFlashDeviceInfoTokenSpaceGuid) ||
         GuidEqual(Call.Guid, gFlashDeviceConfigTokenSpaceGuid) ||
         GuidEqual(Call.Guid, gFlashDeviceName1TokenSpaceGuid) ||
         GuidEqual(Call.Guid, gFlashDeviceName2TokenSpaceGuid))) {
      EXPECT_EQ(Call.Token, Fitted) << Call.Member;
    }
  }
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), Fitted);
  ASSERT_NE(CurrentFlashDevice(), nullptr);
  // The part answers its id command with EF 40 17. The first byte lies lowest in Id, which gives
  // 0x001740EF in the low 32 bits.
  EXPECT_EQ((uint32_t)CurrentFlashDevice()->Id, 0x001740EFu);
}

TEST_F(DetectionTest, RememberedTokenThatFailsRestartsTheScanFromTheFirst) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  Candidates = emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts());
  const UINTN Stale = TokenOf("MX25L12835F");
  const UINTN Fitted = TokenOf("W25Q64FV");
  emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts(), 1, (uint32_t)Stale);
  Board.Pcd.ClearCalls();

  FLASH_DEVICE_CANDIDATE *Found = Find();
  ASSERT_NE(Found, nullptr);
  // The remembered token is tried before the scan starts, so it heads the list.
  std::vector<UINTN> Expected = {Stale};
  // Counts up by one, so it relies on the loader giving out consecutive tokens. Fitted comes last
  // because the scan stops at the first match.
  for (UINTN Token = Candidates.front().Token; Token <= Fitted; Token++) {
    Expected.push_back(Token);  // the stale one again in its turn
  }
  EXPECT_EQ(DescriptorReads(), Expected);
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), Fitted);
}

TEST_F(DetectionTest, NoMatchStoresZeroAndEmptySpaceLeavesNoDevice) {
  // No candidates and no remembered token: nothing gets converted, so there is no current device
  // either.
  emu::LoadFlashCandidates(Board.Pcd, {}, 1, 0);
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(CurrentFlashDevice(), nullptr);
  EXPECT_TRUE(Board.Pcd.Has(emu::PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken));
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 0u);

  // Candidates, none fitted: the last one tried stays current; names are read
  // for a part that matched only.
  Board.Flash->RemoveParts();
  Candidates = emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts(), 1, 0);
  EXPECT_EQ(Find(), nullptr);
  ASSERT_NE(CurrentFlashDevice(), nullptr);
  // The last loaded candidate being current shows that the scan went through the whole list.
  EXPECT_EQ(CurrentFlashDevice()->Id, Candidates.back().Part.Id);
  EXPECT_EQ(CurrentFlashDevice()->Name1[0], 0);
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 0u);
}

TEST_F(DetectionTest, NamesAreCutToThirtyTwoBytesAndZeroFilled) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  emu::FlashCandidateValues Values = emu::MakeCandidateValues(*emu::FindFlashPart("W25Q64FV"));
  const std::string Long = "W25Q64FV 64M-BIT SERIAL FLASH MEMORY WITH DUAL/QUAD SPI";
  // The first 32 bytes end after the "ME" of "MEMORY", so the cut name has no terminating zero.
  // That is why the names are compared by length below, not as strings.
  Values.Name1.assign(Long.begin(), Long.end());
  Values.Name2 = {'W', 'B'};
  emu::LoadFlashCandidates(Board.Pcd, {}, 1, 0);
  // The only candidate, under token 7, so the remembered token must come out as 7.
  emu::SetFlashCandidate(Board.Pcd, 7, Values);

  FLASH_DEVICE_CANDIDATE *Found = Find();
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(std::memcmp(Found->Name1, Long.data(), 32), 0);
  // The initializer zeroes the other 30 bytes, so this also checks that nothing is left behind the
  // two letters.
  uint8_t Name2[32] = {'W', 'B'};
  EXPECT_EQ(std::memcmp(Found->Name2, Name2, 32), 0);
  EXPECT_EQ(std::memcmp(CurrentFlashDevice()->Name1, Long.data(), 32), 0);
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 7u);
}

TEST_F(DetectionTest, OversizeValuesAreCutToTheirBuffers) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  emu::FlashCandidateValues Values = emu::MakeCandidateValues(*emu::FindFlashPart("W25Q64FV"));
  // Growing the value keeps its real leading bytes and pads with 0xEE, so the part can still be
  // recognised.
  Values.Descriptor.resize(200, 0xEE);
  Values.TypeData.resize(4096, 0xEE);
  emu::LoadFlashCandidates(Board.Pcd, {}, 1, 0);
  emu::SetFlashCandidate(Board.Pcd, 3, Values);

  FLASH_DEVICE_CANDIDATE *Found = Find();
  ASSERT_NE(Found, nullptr) << "the fields all lie in the leading bytes";
  // Size is worked out from the value's full length of 200, not from the part that fitted into the
  // descriptor buffer.
  EXPECT_EQ(Found->Size, 200u + 12);
  // A padding byte in the last place shows that the type data was copied right up to the end of
  // its buffer.
  EXPECT_EQ(Found->TypeData[SpiTypeDataBufferSize - 1], 0xEE);
  EXPECT_EQ((uint32_t)CurrentFlashDevice()->Id, 0x001740EFu);
}

TEST_F(DetectionTest, ValuesShorterThanTheirFieldsSkipTheCandidate) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  const emu::FlashCandidateValues Good = emu::MakeCandidateValues(*emu::FindFlashPart("W25Q64FV"));
  emu::FlashCandidateValues ShortDescriptor = Good;
  // One byte below the minimum, the closest length that must be refused. The type data below is
  // cut in the same way, so each of the two checks is met by a candidate that is otherwise good.
  ShortDescriptor.Descriptor.resize(FlashDescriptorSize - 1);
  emu::FlashCandidateValues ShortData = Good;
  ShortData.TypeData.resize(SpiDataMinimumSize - 1);
  emu::LoadFlashCandidates(Board.Pcd, {}, 1, 0);
  emu::SetFlashCandidate(Board.Pcd, 1, ShortDescriptor);
  emu::SetFlashCandidate(Board.Pcd, 2, ShortData);
  emu::SetFlashCandidate(Board.Pcd, 3, Good);
  Board.Pcd.ClearCalls();

  ASSERT_NE(Find(), nullptr);
  EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 3u);
  // The two short candidates come first in token order, so a count of 1 means they were dropped
  // before any flash access.
  EXPECT_EQ(Board.Controller().SoftwareCycles(), 1u) << "only the whole candidate was probed";
}

TEST_F(DetectionTest, TypeAboveThreeIsSkipped) {
  Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
  emu::FlashCandidateValues Bad = emu::MakeCandidateValues(*emu::FindFlashPart("W25Q64FV"));
  // The lowest type past the accepted range of 0 to 3.
  Bad.Descriptor[FlashDescriptorType] = 4;
  emu::LoadFlashCandidates(Board.Pcd, {}, 1, 0);
  emu::SetFlashCandidate(Board.Pcd, 1, Bad);
  EXPECT_EQ(Find(), nullptr);
  // A refused type never becomes the current device, unlike a candidate that is converted and then
  // does not answer.
  EXPECT_EQ(CurrentFlashDevice(), nullptr);
}

TEST(ConvertFlashDeviceTest, SizeCodesAndFlags) {
  // DeviceSize is BlockSize * BlockCount * 256: 0x100 * 0x80 gives 0x8000, then 0x800000. SizeCode
  // is the power of two counted from 64 KiB: 0x800000 / 0x10000 is 0x80, or 2^7, so 7. A size that
  // is no power of two (0x30000) or lies above code 8 (0x2000000) gets 255. 0xFFFF * 0xFFFF * 256
  // does not fit in 32 bits and is held at 0xFFFFFFFF.
  const struct {
    uint16_t BlockSize, BlockCount;
    uint8_t SizeCode;
    uint32_t DeviceSize;
  } Sizes[] = {
      {0x100, 0x80, 7, 0x800000},   {0x100, 0x200, 255, 0x2000000}, {0x2, 0x100, 1, 0x20000},
      {0x100, 0x100, 8, 0x1000000}, {0x100, 0x3, 255, 0x30000},     {0xFFFF, 0xFFFF, 255, 0xFFFFFFFF},
  };
  for (const auto &Size : Sizes) {
    uint8_t TypeData[64] = {};
    // Sets 56 bits in bytes 16 to 22, of which only 11 may arrive in Flags (0x7FF).
    std::memset(TypeData + 16, 0xFF, 7);  // every flag byte with all bits set
    TypeData[32] = 0x00;
    // High byte of a little-endian value that starts at byte 32: 0x1000 is 4096.
    TypeData[33] = 0x10;  // erase block 4096
    FLASH_DEVICE_CANDIDATE Candidate{};
    Candidate.Descriptor[0] = 3;
    // Copied bytewise because the descriptor is a plain byte array. The block size sits at offset
    // 12 and the block count at offset 14.
    std::memcpy(Candidate.Descriptor + 12, &Size.BlockSize, 2);
    std::memcpy(Candidate.Descriptor + 14, &Size.BlockCount, 2);
    Candidate.TypeData = TypeData;
    FLASH_DEVICE Device{};
    ASSERT_EQ(ConvertFlashDevice(&Candidate, &Device), EFI_SUCCESS);
    EXPECT_EQ(Device.SizeCode, Size.SizeCode) << Size.BlockSize << "x" << Size.BlockCount;
    // Device was zeroed above, so these bits must have been set by the conversion.
    EXPECT_EQ((uint32_t)Device.Reserved, 0xFFFFu);
    const SPI_DEVICE_CONFIG *Config = (const SPI_DEVICE_CONFIG *)Device.TypeConfig;
    EXPECT_EQ(Config->DeviceSize, Size.DeviceSize);
    EXPECT_EQ(Config->Flags, 0x7FFu) << "only the named bits of each flag byte";
    EXPECT_EQ(Config->EraseBlockSize, 4096u);
  }
  FLASH_DEVICE Device{};
  FLASH_DEVICE_CANDIDATE Candidate{};
  // TypeData is still null here, so the type has to be refused before the type data is read.
  Candidate.Descriptor[0] = 4;
  EXPECT_EQ(ConvertFlashDevice(&Candidate, &Device), EFI_DEVICE_ERROR);
  EXPECT_EQ(ConvertFlashDevice(nullptr, &Device), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertFlashDevice(&Candidate, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace

namespace {

TEST(CurrentDeviceRegistrationTest, RuntimeImageRegistersAndWithdrawsTheCurrentDevicePointer) {
  flashtest::FlashTestPlatform Board;
  // The position in the call log after start-up. Earlier registrations lie before it and are
  // skipped by the checks below.
  const size_t First = Board.StartAsRuntimeImage();
  EXPECT_EQ(RegisterCurrentFlashDevice(), EFI_SUCCESS);
  EXPECT_EQ(UnregisterCurrentFlashDevice(), EFI_SUCCESS);
  // A reference to the live log, so its size grows with later calls and can be compared again at
  // the end.
  const std::vector<emu::PointerConversionCall> &Calls = Board.Peers->PointerConversion.Calls();
  ASSERT_EQ(Calls.size() - First, 2u);
  // Points into the log's storage, so it is good only until another call is logged. Its last use
  // comes before the second start-up.
  const emu::PointerConversionCall *Call = &Calls[First];
  // The registered variable is the current-device pointer.
  FLASH_DEVICE Device{};
  // Changes the current device after registration. Reading &Device through the registered address
  // proves that the variable itself was registered, not the pointer value it held at the time.
  SelectFlashDevice(&Device);
  EXPECT_TRUE(Call[0].Register && *(FLASH_DEVICE *const *)Call[0].Address == &Device);
  EXPECT_TRUE(!Call[1].Register && Call[1].Address == Call[0].Address);

  // A boot-service image: refused, and still EFI_SUCCESS.
  PointerConversionStartup(Board.MakeImageHandle(EfiBootServicesCode), Board.Machine.SystemTable());
  // Taken after the second start-up, so only a call made by the registration itself could change
  // the count.
  const size_t Before = Calls.size();
  EXPECT_EQ(RegisterCurrentFlashDevice(), EFI_SUCCESS);
  EXPECT_EQ(Calls.size(), Before);
}

}  // namespace

namespace {

// N candidates that do not answer, then the fitted part, none remembered.
std::vector<emu::FlashPartModel> FittedLastAmong(size_t Count) {
  std::vector<emu::FlashPartModel> Parts;
  // Written as Index + 1 < Count so that a Count of 0 does not wrap around. The fitted part is
  // still added then, so the list is never empty.
  for (size_t Index = 0; Index + 1 < Count; Index++) {
    emu::FlashPartModel Other = *emu::FindFlashPart("MX25L12835F");
    // Gives each filler its own id, away from the fitted part's 0x001740EF. A Count of 8 yields
    // 0x00100000 to 0x00100006 and then the W25Q64FV.
    Other.Id = 0x00100000u + (uint32_t)Index;
    Parts.push_back(Other);
  }
  Parts.push_back(*emu::FindFlashPart("W25Q64FV"));
  return Parts;
}

TEST_F(DetectionTest, EachTokenSpaceIsWalkedOnceAtMost) {
  // The sizes grow fourfold to expose a scan that restarts the walk for each candidate. At 128
  // that would take about 128 * 129 / 2 = 8256 steps, against a limit of 3 * 128 + 20 = 404.
  for (size_t Count : {8, 32, 128}) {
    SCOPED_TRACE(Count);
    Board.Flash->Fit(*emu::FindFlashPart("W25Q64FV"));
    std::vector<emu::FlashPartModel> Parts = FittedLastAmong(Count);
    emu::LoadFlashCandidates(Board.Pcd, Parts, 1, 0);
    Board.Pcd.ClearCalls();
    ASSERT_NE(Find(), nullptr);
    // The walk can go through either PCD protocol, so both names are added up.
    size_t Walks = Board.Pcd.CallCount("GetNextToken") + Board.Pcd.CallCount("Pi.GetNextToken");
    // One walk of the candidates plus one confirmation per other entry read.
    EXPECT_LE(Walks, 3 * Count + 20);
    EXPECT_EQ(ScanStatus, EFI_SUCCESS);
  }
}

// However the list ends, a scan without a match keeps no remembered token,
// and only a list that failed, went round or did not end within the walk's
// bound is reported (instance: the scan's status).
TEST_F(DetectionTest, AScanWithoutAMatchStoresZeroAndReportsOnlyAFailedList) {
  struct Case {
    const char *Name;
    emu::Enumeration Kind;
    EFI_STATUS Scan;
    size_t MaxReadsPerCandidate;
  } Cases[] = {
      {"ends as OVMF ends a list", emu::Enumeration::Lists, EFI_SUCCESS, 2},
      {"ends with 0", emu::Enumeration::EndsWithZero, EFI_SUCCESS, 2},
      {"fails", emu::Enumeration::Fails, EFI_UNSUPPORTED, 1},
      {"cycles", emu::Enumeration::Cycles, EFI_ABORTED, 4},
      {"does not end", emu::Enumeration::Endless, EFI_ABORTED, 0x10000},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Board.Flash->RemoveParts();
    // The remembered token names a part that is no longer fitted.
    Candidates = emu::LoadFlashCandidates(Board.Pcd, emu::BuiltInFlashParts(), 1, 5);
    Board.Pcd.SetEnumeration(C.Kind);
    // Tokens the database hands out without holding them read as missing.
    Board.Pcd.SetAbsentEntryPolicy(C.Kind == emu::Enumeration::Endless ? emu::AbsentEntryPolicy::AnswerZero
                                                                       : emu::AbsentEntryPolicy::Abort);
    PcdAccessStartup(nullptr, Board.Machine.SystemTable());
    Board.Peers->StatusCodes.Clear();
    Board.Pcd.ClearCalls();
    EXPECT_EQ(Find(), nullptr);
    EXPECT_EQ(ScanStatus, C.Scan);
    EXPECT_LE(DescriptorReads().size(), C.MaxReadsPerCandidate * Candidates.size());
    EXPECT_EQ(emu::RememberedFlashToken(Board.Pcd), 0u) << "a stale remembered token kept";

    Board.Pcd.ClearCalls();
    Board.Pcd.SetNumber(emu::PcdDatabase::kDefaultSpace, RememberedFlashDeviceToken, 5, sizeof(uint32_t));
    EXPECT_EQ(DetectFlashDevice(), EFI_SUCCESS);
    std::vector<UINT32> Reported;
    for (const auto &Report : Board.Peers->StatusCodes.Reports()) {
      if (Report.Value == FlashCandidatesUnlistedCode) {
        Reported.push_back(Report.Instance);
      }
    }
    EXPECT_EQ(Reported, EFI_ERROR(C.Scan) ? std::vector<UINT32>{(UINT32)C.Scan} : std::vector<UINT32>{});
  }
  Board.Pcd.SetEnumeration(emu::Enumeration::Lists);
  Board.Pcd.SetAbsentEntryPolicy(emu::AbsentEntryPolicy::Abort);
}

}  // namespace
