// SPDX-License-Identifier: BSD-2-Clause-Patent
// A whole call of the screen through RunUpdateScreen with the file bytes at
// random, a random key script and a selection provider that, call by call,
// delivers a fresh pool copy of the file, fails, fails after scribbling over
// the caller's buffer and size, or hands back the buffer it was given. The
// console reports a single cell, so the screen leaves every element out: the
// drawing is the other targets' business, this one is about selection,
// validation and what is handed over. After a confirmed update the caller
// must own exactly one pool buffer holding the validated image from its start
// and a terminated option text; after any other end the outputs are
// untouched; either way no other pool is left.
//
// Input: byte 0 the number of scripted keys (low 4 bits), then one byte per
// key, one byte of provider behaviour (two bits per call), the rest the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Protocol/UpdateFileSelect.h"
#include "ScreenFuzzPlatform.h"
#include "UpdateFile/UpdateFile.h"

namespace {

struct Call {
  std::vector<uint8_t> File;
  uint8_t Behaviour = 0;
  unsigned Selections = 0;
  std::vector<EFI_INPUT_KEY> Keys;
  size_t NextKey = 0;
};

Call gCall;

EFI_STATUS EFIAPI SelectUpdateFile(VOID **Buffer, UINTN *Size) {
  unsigned Kind = (gCall.Behaviour >> (2 * (gCall.Selections++ % 4))) & 3;
  if (Kind == 1) {
    return EFI_NOT_FOUND;
  }
  if (Kind == 2) {
    *Buffer = reinterpret_cast<VOID *>(0x5A5A5A5A);
    *Size = 0x5A5A;
    return EFI_ABORTED;
  }
  if (Kind == 3 && *Buffer != nullptr) {
    return EFI_SUCCESS;  // the same buffer again, as it is now
  }
  VOID *Copy = nullptr;
  if (gBootServices->AllocatePool(EfiBootServicesData, gCall.File.empty() ? 1 : gCall.File.size(), &Copy) !=
      EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!gCall.File.empty()) {
    memcpy(Copy, gCall.File.data(), gCall.File.size());
  }
  *Buffer = Copy;
  *Size = gCall.File.size();
  return EFI_SUCCESS;
}

UPDATE_FILE_SELECT_PROTOCOL gProvider = {nullptr, SelectUpdateFile};

EFI_STATUS EFIAPI OneCell(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN *Columns, UINTN *Rows) {
  *Columns = 1;
  *Rows = 1;
  return EFI_SUCCESS;
}

emu::Platform &Board() {
  static emu::Platform *Machine = [] {
    emu::Platform *M = &ScreenFuzzPlatform();
    M->SystemTable()->ConOut->QueryMode = OneCell;
    EFI_HANDLE Handle = nullptr;
    M->Protocols().Install(&Handle, &gUpdateFileSelectProtocolGuid, EFI_NATIVE_INTERFACE, &gProvider);
    M->Keys().SetKeySource([](EFI_INPUT_KEY &Key) {
      static const EFI_INPUT_KEY Recovery[] = {{SCAN_ESC, 0}, {SCAN_NULL, CHAR_CARRIAGE_RETURN}, {SCAN_NULL, u'n'}};
      size_t Index = gCall.NextKey++;
      if (Index < gCall.Keys.size()) {
        Key = gCall.Keys[Index];
      } else if (Index < gCall.Keys.size() + 60) {
        Key = Recovery[(Index - gCall.Keys.size()) % 3];
      } else {
        fprintf(stderr, "the screen did not end after its keys and 60 more\n");
        abort();
      }
      return true;
    });
    return M;
  }();
  return *Machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  emu::Platform &Machine = Board();
  static const EFI_INPUT_KEY Alphabet[] = {{SCAN_NULL, CHAR_CARRIAGE_RETURN},
                                           {SCAN_NULL, CHAR_TAB},
                                           {SCAN_ESC, 0},
                                           {SCAN_NULL, u'y'},
                                           {SCAN_NULL, u'n'},
                                           {SCAN_NULL, u'a'},
                                           {SCAN_NULL, CHAR_BACKSPACE},
                                           {SCAN_NULL, u'Y'}};
  gCall = Call();
  size_t At = 0;
  size_t KeyCount = Size > 0 ? Data[At++] & 0x0F : 0;
  for (size_t I = 0; I < KeyCount && At < Size; I++) {
    gCall.Keys.push_back(Alphabet[Data[At++] % 8]);
  }
  gCall.Behaviour = At < Size ? Data[At++] : 0;
  gCall.File.assign(Data + At, Data + Size);

  // What validation makes of the file: the image the caller must receive.
  std::vector<uint8_t> Probe(gCall.File);
  VOID *Image = Probe.data();
  UINTN ImageSize = Probe.size();
  bool Valid = ValidateUpdateImage(&Image, &ImageSize) == EFI_SUCCESS;
  size_t Offset = Valid ? static_cast<uint8_t *>(Image) - Probe.data() : 0;

  const uint64_t Sequence = Machine.Memory().LastSequence();
  VOID *Out = reinterpret_cast<VOID *>(0x1111);
  UINTN OutSize = 0x2222;
  CHAR16 *Option = reinterpret_cast<CHAR16 *>(0x3333);
  EFI_STATUS Status = RunUpdateScreen(&Out, &OutSize, &Option);

  if (Status == EFI_SUCCESS) {
    auto Block = Machine.Memory().Find(Out);
    auto OptionBlock = Machine.Memory().Find(Option);
    if (!Valid || !Block || Block->Address != (uint64_t)Out || OutSize != gCall.File.size() - Offset ||
        OutSize > Block->Size || memcmp(Out, gCall.File.data() + Offset, OutSize) != 0) {
      fprintf(stderr, "the handed-over image is not the validated file\n");
      abort();
    }
    if (!OptionBlock || OptionBlock->Address != (uint64_t)Option || OptionBlock->Size < 21 * sizeof(CHAR16) ||
        Option[20] != 0) {
      fprintf(stderr, "the handed-over option text is not a terminated pool buffer\n");
      abort();
    }
    gBootServices->FreePool(Out);
    gBootServices->FreePool(Option);
  } else if (Out != reinterpret_cast<VOID *>(0x1111) || OutSize != 0x2222 ||
             Option != reinterpret_cast<CHAR16 *>(0x3333)) {
    fprintf(stderr, "a call that did not confirm changed the outputs\n");
    abort();
  }
  RequireNoPoolSince(Machine, Sequence);
  return 0;
}
