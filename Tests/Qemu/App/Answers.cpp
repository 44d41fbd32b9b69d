// SPDX-License-Identifier: BSD-2-Clause-Patent
// The frame of the questions: the sink, the line format, and the command that
// puts every answer on the console as "@@FUS INFO answer <line>".
#include "Answers.h"

#include "App.h"
#include "Report.h"

namespace {

ANSWER_SINK mSink;

VOID ToConsole(const CHAR16 *Line) { Info(u"answer", u"%s", Line); }

}  // namespace

VOID Answer(const CHAR16 *Question, const CHAR16 *Format, ...) {
  CHAR16 Line[224];
  UINTN Length = FormatTextF(Line, 224, u"%s ", Question);
  VA_LIST Args;
  VA_START(Args, Format);
  FormatText(Line + Length, 224 - Length, Format, Args);
  VA_END(Args);
  if (mSink != nullptr) {
    mSink(Line);
  }
}

VOID QuoteText(CHAR16 *Out, UINTN Capacity, const CHAR16 *Text) {
  UINTN Length = 0;
  for (; Text != nullptr && *Text != 0; Text++) {
    CHAR16 Unit[8] = {*Text, 0};
    UINTN Size = 1;
    if (*Text < 0x20 || *Text >= 0x7F || *Text == u'\\') {
      Size = FormatTextF(Unit, 8, u"\\u%x", (UINT64)*Text | 0x10000);
      // The leading 1 keeps four digits; it is dropped here.
      for (UINTN I = 2; I < Size; I++) {
        Unit[I] = Unit[I + 1];
      }
      Size--;
    }
    if (Length + Size + 1 > Capacity) {
      break;
    }
    for (UINTN I = 0; I < Size; I++) {
      Out[Length++] = Unit[I];
    }
  }
  Out[Length] = 0;
}

VOID GuidText(CHAR16 *Out, const EFI_GUID *Guid) {
  const UINT8 *B = Guid->Data4;
  CHAR16 Hex[40];
  FormatTextF(Hex, 40, u"%x %x %x %x", (UINT64)Guid->Data1 | (1ULL << 32), (UINT64)Guid->Data2 | (1ULL << 16),
              (UINT64)Guid->Data3 | (1ULL << 16), ((UINT64)B[0] << 8 | B[1]) | (1ULL << 16));
  // Leading ones keep the zeros of each field; they are dropped below.
  const CHAR16 *P = Hex;
  UINTN Length = 0;
  for (UINTN Field = 0; Field < 4; Field++) {
    P++;
    while (*P != u' ' && *P != 0) {
      Out[Length++] = *P++;
    }
    Out[Length++] = u'-';
    if (*P == u' ') {
      P++;
    }
  }
  for (UINTN I = 2; I < 8; I++) {
    CHAR16 Byte[8];
    FormatTextF(Byte, 8, u"%x", (UINT64)B[I] | 0x100);
    Out[Length++] = Byte[1];
    Out[Length++] = Byte[2];
  }
  Out[Length] = 0;
}

VOID AskQuestions(ANSWER_SINK Sink) {
  mSink = Sink;
  AskPresence();
  AskBootServices();
  AskVariables();
  AskConsole();
  AskDxeServices();
  AskHii();
  AskPcd();
  mSink = nullptr;
}

VOID CmdAnswers(const CHAR16 *Argument) { AskQuestions(ToConsole); }
