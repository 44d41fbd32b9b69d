// SPDX-License-Identifier: BSD-2-Clause-Patent
// ValidateUpdateImage on the sample update files and on hand-made headers,
// FindPeImage on images in turn, and GetUpdateIdentity on hand-made tables, each in a buffer of exactly its
// size that ends at an unreadable page, so that any read past it stops the
// test with or without AddressSanitizer; the pattern search against a plain
// search, with the processor's vector unit on and off as firmware may leave
// it; and which characters of outside text are shown as the placeholder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "ByteSearch.h"
#include "HostBus.h"
#include "ShownText.h"
#include "UpdateFile.h"

namespace {

// Exactly Size bytes ending where an unreadable page begins: a read one byte
// past the end stops the test in the host tree as well, not only under
// AddressSanitizer.
struct ExactBuffer {
  struct Unmap {
    void *Base;
    size_t Length;
    void operator()(uint8_t *) const { munmap(Base, Length); }
  };
  explicit ExactBuffer(const std::vector<uint8_t> &Bytes) : Size(Bytes.size()), Data(nullptr, Unmap{nullptr, 0}) {
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t Length = (Size + Page - 1) / Page * Page + Page;
    void *Base = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Base == MAP_FAILED || mprotect(static_cast<uint8_t *>(Base) + Length - Page, Page, PROT_NONE) != 0) {
      std::abort();
    }
    Data = std::unique_ptr<uint8_t, Unmap>(static_cast<uint8_t *>(Base) + Length - Page - Size, Unmap{Base, Length});
    if (Size != 0) {
      memcpy(Data.get(), Bytes.data(), Size);
    }
  }
  size_t Size;
  std::unique_ptr<uint8_t, Unmap> Data;
};

void Put16(std::vector<uint8_t> &Bytes, size_t Offset, uint16_t Value) {
  Bytes[Offset] = static_cast<uint8_t>(Value);
  Bytes[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}

void Put32(std::vector<uint8_t> &Bytes, size_t Offset, uint32_t Value) {
  for (int Index = 0; Index < 4; Index++) {
    Bytes[Offset + Index] = static_cast<uint8_t>(Value >> (8 * Index));
  }
}

struct HeaderShape {
  uint32_t PeOffset = 0x80;
  uint16_t Magic = 0x020B;
  uint16_t Subsystem = 10;
  uint32_t PeSignature = 0x00004550;
  size_t Size = 0x200;  // bytes of the image from "MZ"
};

std::vector<uint8_t> MakeImage(const HeaderShape &Shape) {
  std::vector<uint8_t> Bytes(Shape.Size, 0);
  Bytes[0] = 'M';
  Bytes[1] = 'Z';
  Put32(Bytes, 0x3C, Shape.PeOffset);
  size_t Pe = Shape.PeOffset;
  if (Pe + 4 <= Bytes.size()) Put32(Bytes, Pe, Shape.PeSignature);
  if (Pe + 0x1A <= Bytes.size()) Put16(Bytes, Pe + 0x18, Shape.Magic);
  if (Pe + 0x5E <= Bytes.size()) Put16(Bytes, Pe + 0x5C, Shape.Subsystem);
  return Bytes;
}

struct ValidationCase {
  const char *Name;
  std::vector<uint8_t> Bytes;
  bool Accepted;
  size_t ImageOffset;
};

std::vector<ValidationCase> ValidationCases() {
  std::vector<ValidationCase> Cases;
  auto Image = [](HeaderShape Shape) { return MakeImage(Shape); };
  HeaderShape Plain;
  Cases.push_back({"pe32plus_application", Image(Plain), true, 0});
  HeaderShape Pe32 = Plain;
  Pe32.Magic = 0x010B;
  Cases.push_back({"pe32_application", Image(Pe32), true, 0});
  HeaderShape Driver = Plain;
  Driver.Subsystem = 11;
  Cases.push_back({"boot_service_driver", Image(Driver), false, 0});
  HeaderShape Console = Plain;
  Console.Subsystem = 3;
  Cases.push_back({"windows_console_subsystem", Image(Console), false, 0});
  HeaderShape Rom = Plain;
  Rom.Magic = 0x0107;
  Cases.push_back({"rom_magic", Image(Rom), false, 0});
  HeaderShape NoPe = Plain;
  NoPe.PeSignature = 0x00014550;
  Cases.push_back({"pe_without_zero_bytes", Image(NoPe), false, 0});
  HeaderShape Huge = Plain;
  Huge.PeOffset = 0xFFFFFFF0;
  Cases.push_back({"huge_pe_offset", Image(Huge), false, 0});
  HeaderShape Top = Plain;
  Top.PeOffset = 0xFFFFFFFF;
  Cases.push_back({"all_ones_pe_offset", Image(Top), false, 0});
  HeaderShape OneShort = Plain;
  OneShort.Size = OneShort.PeOffset + 0x5D;  // subsystem's high byte would be past the end
  Cases.push_back({"header_one_byte_past_end", Image(OneShort), false, 0});
  HeaderShape Exact = Plain;
  Exact.Size = Exact.PeOffset + 0x5E;
  Cases.push_back({"header_ends_at_buffer_end", Image(Exact), true, 0});
  HeaderShape ExactHigh = Exact;
  ExactHigh.Subsystem = 0x010A;  // only the last byte of the buffer tells it from an application
  Cases.push_back({"subsystem_high_byte_is_the_last_byte", Image(ExactHigh), false, 0});
  HeaderShape AtEnd = Plain;
  AtEnd.PeOffset = 0x40;
  AtEnd.Size = 0x40 + 4;  // "PE\0\0" is the last thing in the buffer
  Cases.push_back({"pe_signature_at_end", Image(AtEnd), false, 0});
  Cases.push_back({"empty", {}, false, 0});
  Cases.push_back({"one_byte_m", {'M'}, false, 0});
  Cases.push_back({"mz_only", {'M', 'Z'}, false, 0});
  std::vector<uint8_t> Short = Image(Plain);
  Short.resize(0x3F);  // e_lfanew would end one byte past the buffer
  Cases.push_back({"mz_header_cut_before_pe_offset", Short, false, 0});

  // Stray signatures before a valid image: passed over, the image is found.
  std::vector<uint8_t> Stray(0x300, 0);
  Stray[0] = 'M';
  Stray[1] = 'Z';
  Put32(Stray, 0x3C, 0xFFFFFF00);
  Stray[0x41] = 'M';
  Stray[0x42] = 'Z';
  Put32(Stray, 0x41 + 0x3C, 0x10);
  std::vector<uint8_t> Valid = Image(Plain);
  Stray.insert(Stray.end(), Valid.begin(), Valid.end());
  Cases.push_back({"stray_signatures_then_image", Stray, true, 0x300});
  // A valid image behind an odd offset (unaligned header fields).
  std::vector<uint8_t> Odd(0x201, 'M');
  Odd.insert(Odd.end(), Valid.begin(), Valid.end());
  Cases.push_back({"image_behind_odd_prefix_of_m", Odd, true, 0x201});
  return Cases;
}

TEST(ValidateUpdateImage, AcceptsOnlyEfiApplicationsWithinTheBuffer) {
  for (const ValidationCase &Case : ValidationCases()) {
    SCOPED_TRACE(Case.Name);
    ExactBuffer Buffer(Case.Bytes);
    VOID *Start = Buffer.Data.get();
    UINTN Size = Buffer.Size;
    EFI_STATUS Status = ValidateUpdateImage(&Start, &Size);
    if (Case.Accepted) {
      ASSERT_EQ(Status, EFI_SUCCESS);
      EXPECT_EQ(Start, Buffer.Data.get() + Case.ImageOffset);
      EXPECT_EQ(Size, Buffer.Size - Case.ImageOffset);
    } else {
      EXPECT_EQ(Status, EFI_NOT_FOUND);
      EXPECT_EQ(Start, Buffer.Data.get());
      EXPECT_EQ(Size, Buffer.Size);
    }
  }
}

// Every image whatever its subsystem, with the fields the search read; stray
// signatures passed over.
TEST(FindPeImage, EachImageInTurnWithItsHeaderFields) {
  HeaderShape DriverShape;
  DriverShape.Subsystem = 11;
  std::vector<uint8_t> Driver = MakeImage(DriverShape);
  Put16(Driver, DriverShape.PeOffset + 4, 0x014C);
  HeaderShape Pe32;
  Pe32.Magic = 0x010B;
  Pe32.PeOffset = 0x40;
  std::vector<uint8_t> Application = MakeImage(Pe32);
  Put16(Application, Pe32.PeOffset + 4, 0x8664);
  std::vector<uint8_t> Bytes = {'M', 'Z', 'M', 'Z'};
  Bytes.insert(Bytes.end(), Driver.begin(), Driver.end());
  Bytes.insert(Bytes.end(), Application.begin(), Application.end());
  ExactBuffer Buffer(Bytes);
  struct {
    UINTN Start, Offset;
    UINT32 PeOffset;
    UINT16 Machine, Magic, Subsystem;
  } const Expected[] = {{0, 4, 0x80, 0x014C, 0x020B, 11}, {5, 0x204, 0x40, 0x8664, 0x010B, 10}};
  for (const auto &Image : Expected) {
    UINTN Offset = 0;
    UPDATE_PE_HEADER Header;
    ASSERT_TRUE(FindPeImage(Buffer.Data.get(), Buffer.Size, Image.Start, &Offset, &Header));
    EXPECT_EQ(Offset, Image.Offset);
    EXPECT_EQ(Header.PeOffset, Image.PeOffset);
    EXPECT_EQ(Header.Machine, Image.Machine);
    EXPECT_EQ(Header.Magic, Image.Magic);
    EXPECT_EQ(Header.Subsystem, Image.Subsystem);
  }
  UINTN Offset = 0;
  UPDATE_PE_HEADER Header;
  EXPECT_FALSE(FindPeImage(Buffer.Data.get(), Buffer.Size, 0x205, &Offset, &Header));
}

TEST(ValidateUpdateImage, NullBufferIsRefused) {
  VOID *Start = nullptr;
  UINTN Size = 64;
  EXPECT_EQ(ValidateUpdateImage(&Start, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Size, 64u);
}

std::vector<uint8_t> ReadSample(const std::string &Name) {
  std::ifstream In(std::string(FUS_SAMPLES_DIR) + "/" + Name, std::ios::binary);
  EXPECT_TRUE(In.good()) << Name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

TEST(ValidateUpdateImage, SampleFiles) {
  struct {
    const char *File;
    bool Accepted;
    size_t ImageOffset;
  } const Samples[] = {
      {"TavroUpdate.efi", true, 0},
      {"TavroUpdateAt0x200.bin", true, 0x200},
      {"TavroDriver.efi", false, 0},
      {"NoImage.bin", false, 0},
  };
  for (const auto &Sample : Samples) {
    SCOPED_TRACE(Sample.File);
    std::vector<uint8_t> Bytes = ReadSample(Sample.File);
    ASSERT_FALSE(Bytes.empty());
    ExactBuffer Buffer(Bytes);
    VOID *Start = Buffer.Data.get();
    UINTN Size = Buffer.Size;
    EXPECT_EQ(ValidateUpdateImage(&Start, &Size), Sample.Accepted ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ(Start, Buffer.Data.get() + Sample.ImageOffset);
    EXPECT_EQ(Size, Buffer.Size - Sample.ImageOffset);
  }
}

// A "$BVDT$" at At with the two texts in their places; Size bytes in all.
std::vector<uint8_t> WithTable(size_t Size, size_t At, const std::string &Version, const std::string &Product) {
  std::vector<uint8_t> Bytes(Size, 0);
  auto Put = [&](size_t Offset, const std::string &Text) {
    for (size_t Index = 0; Index < Text.size() && Offset + Index < Size; Index++) {
      Bytes[Offset + Index] = static_cast<uint8_t>(Text[Index]);
    }
  };
  Put(At, "$BVDT$");
  Put(At + 14, Version);
  Put(At + 39, Product);
  return Bytes;
}

TEST(GetUpdateIdentity, TextsAsTheScreenShortensThem) {
  const std::string Long40 = "Tavro Mainboard Family Edition 2026 Rev4";
  std::vector<uint8_t> TwoTables = WithTable(0x300, 0x40, "1.0", "First");
  std::vector<uint8_t> Second = WithTable(0x100, 0, "2.0", "Second");
  std::copy(Second.begin(), Second.end(), TwoTables.begin() + 0x200);
  struct {
    const char *Name;
    std::vector<uint8_t> Bytes;
    std::u16string Product, Version;
    UINTN BvdtOffset;
  } const Cases[] = {
      {"plain", WithTable(0x200, 0x80, "11.17", "Tavro"), u"Tavro", u"11.17", 0x80},
      {"long product cut at 31", WithTable(0x200, 0x80, "11.17", Long40),
       std::u16string(Long40.begin(), Long40.begin() + 31), u"11.17", 0x80},
      // The version runs into the product: its terminator is the product's.
      {"version overflows its field", WithTable(0x200, 0, "11.17.0002.0003.0004.0005", "Tavro"), u"Tavro",
       u"11.17.0002.0003.0004.0005Tavro", 0},
      {"product runs to the buffer's end", WithTable(39 + 5, 0, "1.0", "Tavro"), u"Tavro", u"1.0", 0},
      {"texts past the buffer's end", WithTable(6, 0, "", ""), u"", u"", 0},
      {"version cut by the buffer's end", WithTable(14 + 3, 0, "1.0", ""), u"", u"1.0", 0},
      {"signed widening, controls kept", WithTable(0x100, 0, "\r1", "Caf\xE9"),
       std::u16string{u'C', u'a', u'f', char16_t(0xFFE9)}, u"\r1", 0},
      {"first table wins", TwoTables, u"First", u"1.0", 0x40},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ExactBuffer Buffer(Case.Bytes);
    UPDATE_IDENTITY Identity;
    ASSERT_EQ(GetUpdateIdentity(Buffer.Data.get(), Buffer.Size, &Identity), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Identity.ProductName), Case.Product);
    EXPECT_EQ(std::u16string(Identity.BiosVersion), Case.Version);
    EXPECT_EQ(Identity.BvdtOffset, Case.BvdtOffset);
  }
}

TEST(GetUpdateIdentity, NothingWithoutATable) {
  std::vector<uint8_t> CutSignature = WithTable(0x40, 0x3C, "", "");  // "$BVD" at the very end
  const std::vector<uint8_t> Cases[] = {{}, std::vector<uint8_t>(0x200, 0), CutSignature};
  for (const std::vector<uint8_t> &Bytes : Cases) {
    ExactBuffer Buffer(Bytes);
    UPDATE_IDENTITY Identity;
    Identity.ProductName[0] = u'?';
    EXPECT_EQ(GetUpdateIdentity(Buffer.Data.get(), Buffer.Size, &Identity), EFI_NOT_FOUND);
    EXPECT_EQ(Identity.ProductName[0], u'?');
  }
  UPDATE_IDENTITY Identity;
  EXPECT_EQ(GetUpdateIdentity(nullptr, 64, &Identity), EFI_NOT_FOUND);
}

TEST(ShownCharacter, OnlyWhatTheConsoleActsOnBecomesThePlaceholder) {
  for (CHAR16 Char : {0x00, 0x08, 0x0A, 0x0D, 0x1B, 0x1F, 0x7F, 0xFFF0, 0xFFF1}) {
    EXPECT_EQ(ShownCharacter(Char), SHOWN_TEXT_PLACEHOLDER) << std::hex << Char;
  }
  for (CHAR16 Char : {0x20, 0x41, 0x7E, 0x80, 0x2591, 0xFFE9, 0xFFEF, 0xFFF2, 0xFFFF}) {
    EXPECT_EQ(ShownCharacter(Char), Char) << std::hex << Char;
  }
}

size_t PlainSearch(const std::vector<uint8_t> &Data, size_t Start, const std::string &Pattern) {
  for (size_t Offset = Start; Offset + Pattern.size() <= Data.size(); Offset++) {
    if (memcmp(Data.data() + Offset, Pattern.data(), Pattern.size()) == 0) {
      return Offset;
    }
  }
  return BYTE_SEARCH_NOT_FOUND;
}

// Control registers as firmware leaves them; only the first enables the vector
// unit (each of the others has one bit that disables it, U-Boot's several).
struct ProcessorState {
  const char *Name;
  UINT64 Cr0;
  UINT64 Cr4;
  bool VectorUnit;
};
const ProcessorState kProcessorStates[] = {
    {"vector unit enabled", 0x80010033, 0x668, true},     {"state saves off", 0x80010033, 0x468, false},
    {"U-Boot: state saves off", 0x80000011, 0x20, false}, {"emulation bit set", 0x80010037, 0x668, false},
    {"task-switched bit set", 0x8001003B, 0x668, false},
};

// The processor the search sees while the object lives: its control
// registers, and how often the search went to the vector unit.
struct ProcessorScope {
  explicit ProcessorScope(const ProcessorState &State) : State(State) {
    Bus.Context = this;
    Bus.ReadControlRegister = [](VOID *Context, UINT32 Number) {
      const ProcessorState &S = static_cast<ProcessorScope *>(Context)->State;
      return Number == 0 ? S.Cr0 : S.Cr4;
    };
    Bus.UseVectorUnit = [](VOID *Context) { static_cast<ProcessorScope *>(Context)->VectorUses++; };
    HalHostConnect(&Bus);
  }
  ~ProcessorScope() { HalHostConnect(nullptr); }
  const ProcessorState &State;
  uint64_t VectorUses = 0;
  HOST_HARDWARE_BUS Bus = {};
};

TEST(FindBytePattern, MatchesAPlainSearch) {
  // Patterns whose bytes are zero or have the top bit set test the word step's byte arithmetic.
  const std::string Patterns[] = {"MZ", "$BVDT$", std::string("\x00\x80\x00", 3), "\xFF\x7F\x80"};
  for (const ProcessorState &Processor : kProcessorStates) {
    ProcessorScope Scope(Processor);
    std::mt19937 Random(7);
    for (const std::string &Pattern : Patterns) {
      for (size_t Size : {0u, 1u, 2u, 5u, 6u, 31u, 32u, 33u, 34u, 63u, 64u, 65u, 66u, 100u, 129u, 257u}) {
        for (int Trial = 0; Trial < 40; Trial++) {
          // Few distinct bytes, so partial matches and near misses are common.
          std::vector<uint8_t> Data(Size);
          for (uint8_t &Byte : Data) {
            Byte = static_cast<uint8_t>(Pattern[Random() % Pattern.size()]);
          }
          if (Size >= Pattern.size() && Trial % 2 == 0) {
            size_t At = Random() % (Size - Pattern.size() + 1);
            memcpy(Data.data() + At, Pattern.data(), Pattern.size());
          }
          ExactBuffer Buffer(Data);
          for (size_t Start : {size_t(0), size_t(1), Size / 2, Size}) {
            SCOPED_TRACE(std::string(Processor.Name) + ", pattern of " + std::to_string(Pattern.size()) +
                         " bytes, size " + std::to_string(Size) + " start " + std::to_string(Start));
            EXPECT_EQ(FindBytePattern(Buffer.Data.get(), Size, Start, reinterpret_cast<const UINT8 *>(Pattern.data()),
                                      Pattern.size()),
                      PlainSearch(Data, Start, Pattern));
          }
        }
      }
    }
    EXPECT_EQ(Scope.VectorUses != 0, Processor.VectorUnit) << Processor.Name;
  }
}

// Every offset of a long buffer, at each step boundary and across it.
TEST(FindBytePattern, FindsThePairAtEveryOffset) {
  for (const ProcessorState &Processor : kProcessorStates) {
    ProcessorScope Scope(Processor);
    std::vector<uint8_t> Data(300, 'M');
    for (size_t At = 0; At + 2 <= Data.size(); At++) {
      Data[At + 1] = 'Z';
      ExactBuffer Buffer(Data);
      SCOPED_TRACE(std::string(Processor.Name) + " at " + std::to_string(At));
      EXPECT_EQ(FindBytePattern(Buffer.Data.get(), Data.size(), 0, reinterpret_cast<const UINT8 *>("MZ"), 2), At);
      Data[At + 1] = 'M';
    }
  }
}

// Near misses at every other offset ("$B$B..."), the signature at each offset after them.
TEST(FindBytePattern, FindsTheSignatureAfterARunOfNearMisses) {
  for (const ProcessorState &Processor : kProcessorStates) {
    ProcessorScope Scope(Processor);
    for (size_t At = 0; At + 6 <= 300; At++) {
      std::vector<uint8_t> Data(300);
      for (size_t I = 0; I < Data.size(); I++) {
        Data[I] = (I & 1) ? 'B' : '$';
      }
      memcpy(Data.data() + At, "$BVDT$", 6);
      ExactBuffer Buffer(Data);
      SCOPED_TRACE(std::string(Processor.Name) + " at " + std::to_string(At));
      EXPECT_EQ(FindBytePattern(Buffer.Data.get(), Data.size(), 0, reinterpret_cast<const UINT8 *>("$BVDT$"), 6),
                PlainSearch(Data, 0, "$BVDT$"));
    }
  }
}

TEST(FindBytePattern, PatternCutByTheBufferEndIsNoMatch) {
  std::vector<uint8_t> Data(40, 0);
  memcpy(Data.data() + 36, "$BVD", 4);
  ExactBuffer Buffer(Data);
  EXPECT_EQ(FindBytePattern(Buffer.Data.get(), Data.size(), 0, reinterpret_cast<const UINT8 *>("$BVDT$"), 6),
            BYTE_SEARCH_NOT_FOUND);
}

}  // namespace
