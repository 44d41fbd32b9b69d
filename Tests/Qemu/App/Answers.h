// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fixed list of questions to the firmware's services and protocols, each
// one whose answer the driver depends on, answered one line each
// ("<question> <answer>"). The same module asks OVMF and U-Boot (the test
// application's command "answers") and the emulated platform (the host
// program answers-host), so that the lines can be compared one for one.
// Only what the questions create is changed, and it is given back.
#pragma once

#include "Uefi/UefiTables.h"

// Receives each answer line (no line end).
typedef VOID (*ANSWER_SINK)(const CHAR16 *Line);

// Asks every question through the application's tables (App.h).
VOID AskQuestions(ANSWER_SINK Sink);

// One answer line: Question, a space, then the formatted answer (Report.h's formats).
VOID Answer(const CHAR16 *Question, const CHAR16 *Format, ...);
// Text made comparable: printable ASCII as it is, every other unit as \uXXXX.
VOID QuoteText(CHAR16 *Out, UINTN Capacity, const CHAR16 *Text);
// The registry form of a GUID (36 characters and the terminator).
VOID GuidText(CHAR16 *Out, const EFI_GUID *Guid);

// The groups of questions, in the order they are asked.
VOID AskPresence(VOID);
VOID AskBootServices(VOID);
VOID AskVariables(VOID);
VOID AskConsole(VOID);
VOID AskDxeServices(VOID);
VOID AskHii(VOID);
VOID AskPcd(VOID);
