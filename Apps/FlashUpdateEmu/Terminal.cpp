// SPDX-License-Identifier: BSD-2-Clause-Patent
// Raw-mode terminal input and ANSI rendering of the emulated console.
// Signal handlers only restore the terminal's settings, write fixed texts
// and wake the key reader through a pipe; the reader redraws.
#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TerminalText.h"

namespace fus {

namespace {

struct termios gSavedTermios;
struct termios gRawTermios;
volatile sig_atomic_t gActive = 0;  // raw mode set and the console drawn
volatile sig_atomic_t gWanted = 0;  // between StartTerminal and RestoreTerminal, stopped or not
volatile sig_atomic_t gLastRows = 0;
int gWake[2] = {-1, -1};  // written by SIGCONT and SIGWINCH: the reader redraws
ConsoleSnapshot gShown;
bool gShownValid = false;
struct sigaction gPrevious[NSIG];

// write may take just a part of the data, so the loop goes on with the remainder. On an error the
// rest is dropped.
void WriteAll(const char *Data, size_t Length) {
  while (Length > 0) {
    ssize_t Written = write(STDOUT_FILENO, Data, Length);
    if (Written <= 0) {
      return;
    }
    Data += Written;
    Length -= static_cast<size_t>(Written);
  }
}

// Async-signal-safe: termios, write and a fixed text only.
void RestoreRaw() {
  if (!gActive) {
    return;
  }
  // Cleared before the work starts, so a signal during the restore, or the exit hook after it,
  // finds nothing left to do.
  gActive = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTermios);
  // The head takes 12 bytes, the row number at most 10 and the tail 5, so 48 is enough.
  char Text[48];
  // Below the console, colours reset, cursor shown.
  int Row = gLastRows + 1;
  char Digits[12];
  int Count = 0;
  // The number is built by hand because snprintf is not async-signal-safe. Digits come out lowest
  // first: 30 rows give row 31, stored as '1', '3' and copied backwards as "31".
  do {
    Digits[Count++] = static_cast<char>('0' + Row % 10);
    Row /= 10;
  } while (Row > 0 && Count < 10);
  size_t Length = 0;
  const char Head[] = "\x1b[0m\x1b[?25h\x1b[";
  memcpy(Text, Head, sizeof(Head) - 1);
  Length = sizeof(Head) - 1;
  while (Count > 0) {
    Text[Length++] = Digits[--Count];
  }
  const char Tail[] = ";1H\r\n";
  memcpy(Text + Length, Tail, sizeof(Tail) - 1);
  Length += sizeof(Tail) - 1;
  WriteAll(Text, Length);
}

void Unblock(int Signal) {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, Signal);
  sigprocmask(SIG_UNBLOCK, &Set, nullptr);
}

// The terminal first; then the signal does what it did before: a fault the
// processor raised happens again under the earlier disposition when the
// handler returns (its address and core intact), any other is sent again.
void OnFatalSignal(int Signal, siginfo_t *Info, void *) {
  int Saved = errno;
  RestoreRaw();
  sigaction(Signal, &gPrevious[Signal], nullptr);
  bool Fault = Info != nullptr && Info->si_code > 0 &&
               (Signal == SIGSEGV || Signal == SIGBUS || Signal == SIGILL || Signal == SIGFPE || Signal == SIGTRAP);
  if (!Fault) {
    Unblock(Signal);
    raise(Signal);
  }
  errno = Saved;
}

void Wake() {
  if (gWake[1] >= 0) {
    char Byte = 0;
    ssize_t Ignored = write(gWake[1], &Byte, 1);  // a full pipe has a wake-up pending already
    (void)Ignored;
  }
}

// Ctrl-Z: the shell gets its terminal back as it was, cursor shown, before
// the program stops.
void OnStop(int) {
  int Saved = errno;
  RestoreRaw();
  struct sigaction Action;
  sigaction(SIGTSTP, nullptr, &Action);
  signal(SIGTSTP, SIG_DFL);
  Unblock(SIGTSTP);
  raise(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &Action, nullptr);
  errno = Saved;
}

// Raw mode again only in the foreground: a job continued in the background
// must not change the shell's terminal, and takes it back when it reads
// (SIGTTIN stops it until fg).
void OnContinue(int) {
  int Saved = errno;
  if (gWanted && !gActive && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &gRawTermios) == 0) {
    gActive = 1;
  }
  Wake();
  errno = Saved;
}

void OnResize(int) {
  int Saved = errno;
  Wake();
  errno = Saved;
}

void Handle(int Signal, void (*Handler)(int), bool OnlyIfDefault) {
  struct sigaction Action;
  memset(&Action, 0, sizeof(Action));
  Action.sa_handler = Handler;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  struct sigaction Before;
  if (sigaction(Signal, nullptr, &Before) != 0 || (OnlyIfDefault && Before.sa_handler != SIG_DFL)) {
    return;  // ignored (nohup) or handled by whoever started us: left so
  }
  sigaction(Signal, &Action, nullptr);
}

// Every signal whose default ends the program (SIGABRT among them: the
// emulated platform aborts on a fatal error); those that were ignored when
// the program started stay ignored.
void HandleFatalSignals() {
  static const int kFatal[] = {SIGHUP,
                               SIGINT,
                               SIGQUIT,
                               SIGILL,
                               SIGTRAP,
                               SIGABRT,
                               SIGBUS,
                               SIGFPE,
                               SIGUSR1,
                               SIGSEGV,
                               SIGUSR2,
                               SIGPIPE,
                               SIGALRM,
                               SIGTERM,
                               SIGXCPU,
                               SIGXFSZ,
                               SIGVTALRM,
                               SIGPROF,
                               SIGPOLL,
                               SIGPWR,
                               SIGSYS
#ifdef SIGSTKFLT
                               ,
                               SIGSTKFLT
#endif
  };
  auto Install = [](int Signal) {
    struct sigaction Before;
    if (sigaction(Signal, nullptr, &Before) != 0 || Before.sa_handler == SIG_IGN) {
      return;
    }
    gPrevious[Signal] = Before;
    struct sigaction Action;
    memset(&Action, 0, sizeof(Action));
    Action.sa_sigaction = OnFatalSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigaction(Signal, &Action, nullptr);
  };
  // A stack overflow in the driver still reaches the handler: on a stack of
  // its own, unless one is there already (the sanitizers install theirs).
  stack_t Current;
  if (sigaltstack(nullptr, &Current) == 0 && (Current.ss_flags & SS_DISABLE) != 0) {
    static char Stack[64 * 1024];
    stack_t Own = {};
    Own.ss_sp = Stack;
    Own.ss_size = sizeof(Stack);
    sigaltstack(&Own, nullptr);
  }
  for (int Signal : kFatal) {
    Install(Signal);
  }
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; Signal++) {
    Install(Signal);
  }
}

// The two orders differ in that the red and blue bits trade places: EFI blue 1 becomes ANSI 4, EFI
// red 4 becomes ANSI 1.
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // EFI colour order to ANSI

}  // namespace

// Sizes are compared before the cells, so the loop can index both vectors by the same count.
bool ConsoleSnapshot::operator==(const ConsoleSnapshot &Other) const {
  if (Columns != Other.Columns || Rows != Other.Rows || CursorColumn != Other.CursorColumn ||
      CursorRow != Other.CursorRow || CursorVisible != Other.CursorVisible || Cells.size() != Other.Cells.size()) {
    return false;
  }
  for (size_t Index = 0; Index < Cells.size(); Index++) {
    if (Cells[Index].Char != Other.Cells[Index].Char || Cells[Index].Attribute != Other.Cells[Index].Attribute) {
      return false;
    }
  }
  return true;
}

bool StartTerminal() {
  if (gActive) {
    return true;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &gSavedTermios) != 0) {
    return false;
  }
  struct termios Raw = gSavedTermios;
  Raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | ISTRIP | IXON);
  Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // ISIG stays: Ctrl-C interrupts
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  gRawTermios = Raw;
  static bool Registered = false;
  if (!Registered) {
    HandleFatalSignals();
    if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
      gWake[0] = gWake[1] = -1;  // no redraw on resize or continue, the rest works
    }
    Handle(SIGTSTP, OnStop, true);
    Handle(SIGCONT, OnContinue, false);
    Handle(SIGWINCH, OnResize, false);
    std::atexit(RestoreRaw);
    Registered = true;
  }
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &Raw) != 0) {
    return false;
  }
  gWanted = 1;
  gActive = 1;
  gShownValid = false;
  const char Clear[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
  WriteAll(Clear, sizeof(Clear) - 1);
  return true;
}

bool TerminalActive() { return gActive != 0; }

void RestoreTerminal() {
  gWanted = 0;
  RestoreRaw();
}

// Example: 0x1F has foreground 15, bright white 97, and background 1, blue 44, giving 0, 97, 44.
// The leading 0 drops the previous colours. The top bit of the attribute is ignored.
std::vector<int> AttributeToSgr(std::uint8_t Attribute) {
  int Foreground = Attribute & 0x0F;
  int Background = (Attribute >> 4) & 0x07;
  std::vector<int> Codes = {0};
  Codes.push_back((Foreground & 0x08 ? 90 : 30) + kAnsiColour[Foreground & 0x07]);
  Codes.push_back(40 + kAnsiColour[Background]);
  return Codes;
}

void AppendUtf8(std::string *Out, char16_t Char) {
  unsigned Code = Char;
  if (Code >= 0xD800 && Code <= 0xDFFF) {
    Code = 0xFFFD;  // a lone surrogate has no UTF-8 form
  }
  if (host::ActedOnByTerminal(Code)) {
    *Out += host::kShownInsteadUtf8;
  } else if (Code < 0x80) {
    Out->push_back(static_cast<char>(Code));
  } else if (Code < 0x800) {
    Out->push_back(static_cast<char>(0xC0 | (Code >> 6)));
    Out->push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else {
    Out->push_back(static_cast<char>(0xE0 | (Code >> 12)));
    Out->push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out->push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  }
}

void RenderConsole(const ConsoleSnapshot &Snapshot) {
  if (!gActive || (gShownValid && gShown == Snapshot)) {
    return;
  }
  // A terminal smaller than the console shows its top left part (lines never
  // wrap) and says so on its last row; the console needs one row more than
  // its own, where the shell's prompt goes afterwards.
  int Columns = Snapshot.Columns;
  int Rows = Snapshot.Rows;
  std::string Hint;
  struct winsize Window;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &Window) == 0 && Window.ws_col > 0 && Window.ws_row > 1 &&
      (Window.ws_col < Columns || Window.ws_row < Rows + 1)) {
    Columns = std::min(Columns, static_cast<int>(Window.ws_col));
    Rows = std::min(Rows, static_cast<int>(Window.ws_row) - 1);
    Hint = "Terminal " + std::to_string(Window.ws_col) + "x" + std::to_string(Window.ws_row) + ", the console needs " +
           std::to_string(Snapshot.Columns) + "x" + std::to_string(Snapshot.Rows + 1) + ": enlarge the terminal";
    Hint.resize(std::min(Hint.size(), static_cast<size_t>(Window.ws_col - 1)));
  }
  std::string Out = "\x1b[?25l";
  int LastAttribute = -1;
  for (int Row = 0; Row < Rows; Row++) {
    Out += "\x1b[" + std::to_string(Row + 1) + ";1H";
    for (int Column = 0; Column < Columns; Column++) {
      const ConsoleCell &Cell = Snapshot.Cells[static_cast<size_t>(Row * Snapshot.Columns + Column)];
      if (Cell.Attribute != LastAttribute) {
        Out += "\x1b[";
        std::vector<int> Codes = AttributeToSgr(Cell.Attribute);
        for (size_t Index = 0; Index < Codes.size(); Index++) {
          Out += (Index ? ";" : "") + std::to_string(Codes[Index]);
        }
        Out += "m";
        LastAttribute = Cell.Attribute;
      }
      AppendUtf8(&Out, Cell.Char);
    }
  }
  Out += "\x1b[0m";
  if (!Hint.empty()) {
    Out += "\x1b[" + std::to_string(Rows + 1) + ";1H\x1b[7m" + Hint + "\x1b[0m\x1b[K";
  }
  if (Snapshot.CursorVisible && Snapshot.CursorColumn < Columns && Snapshot.CursorRow < Rows) {
    Out += "\x1b[" + std::to_string(Snapshot.CursorRow + 1) + ";" + std::to_string(Snapshot.CursorColumn + 1) +
           "H\x1b[?25h";
  }
  WriteAll(Out.data(), Out.size());
  gShown = Snapshot;
  gShownValid = true;
  gLastRows = Rows + (Hint.empty() ? 0 : 1);
}

namespace {

// After a resize or a continue: the terminal cleared and the console drawn
// again in full.
void Redraw() {
  char Drained[64];
  while (read(gWake[0], Drained, sizeof(Drained)) > 0) {
  }
  if (!gActive || !gShownValid) {
    return;
  }
  const char Clear[] = "\x1b[0m\x1b[2J\x1b[H";
  WriteAll(Clear, sizeof(Clear) - 1);
  gShownValid = false;
  ConsoleSnapshot Shown = gShown;
  RenderConsole(Shown);
}

// -1 on end of input; -2 when nothing arrives within TimeoutMs (>= 0).
int ReadByte(int TimeoutMs) {
  for (;;) {
    struct pollfd Polls[2] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    int Ready = poll(Polls, gWake[0] >= 0 ? 2 : 1, TimeoutMs);
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    if (Ready == 0) {
      return -2;
    }
    if (Ready > 0 && (Polls[1].revents & POLLIN) != 0) {
      Redraw();
      continue;
    }
    break;  // input, its end or an error: read says which
  }
  unsigned char Byte;
  for (;;) {
    ssize_t Count = read(STDIN_FILENO, &Byte, 1);
    if (Count == 1) {
      return Byte;
    }
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    return -1;
  }
}

}  // namespace

std::optional<EFI_INPUT_KEY> ReadTerminalKey() {
  for (;;) {
    int Byte = ReadByte(-1);
    if (Byte < 0) {
      return std::nullopt;
    }
    if (Byte == 0x1B) {
      // Arrow keys and the Esc key both begin with 0x1B. If nothing follows within 40 ms it was
      // Esc itself; a second 0x1B is used up too, so two in a row give one key.
      int Next = ReadByte(40);
      if (Next == -2 || Next == 0x1B) {
        return EFI_INPUT_KEY{SCAN_ESC, CHAR_NULL};
      }
      if (Next != '[' && Next != 'O') {
        continue;  // Alt+key: not a console key
      }
      // CSI or SS3: parameters, then a final byte.
      int Final = ReadByte(40);
      // The range covers digits, colon and semicolon, so modifiers are skipped: ESC [ 1 ; 5 A
      // still ends in 'A' and gives the up key. ESC [ 3 ~ ends in '~' and is ignored.
      while (Final >= '0' && Final <= ';') {
        Final = ReadByte(40);
      }
      switch (Final) {
        case 'A':
          return EFI_INPUT_KEY{SCAN_UP, CHAR_NULL};
        case 'B':
          return EFI_INPUT_KEY{SCAN_DOWN, CHAR_NULL};
        case 'C':
          return EFI_INPUT_KEY{SCAN_RIGHT, CHAR_NULL};
        case 'D':
          return EFI_INPUT_KEY{SCAN_LEFT, CHAR_NULL};
        case 'H':
          return EFI_INPUT_KEY{SCAN_HOME, CHAR_NULL};
        case 'F':
          return EFI_INPUT_KEY{SCAN_END, CHAR_NULL};
        default:
          // Goes on with the outer loop and waits for the next key; a sequence broken off by a
          // timeout ends here as well.
          continue;
      }
    }
    if (Byte == '\t') {
      return EFI_INPUT_KEY{SCAN_NULL, CHAR_TAB};
    }
    if (Byte == '\r' || Byte == '\n') {
      return EFI_INPUT_KEY{SCAN_NULL, CHAR_CARRIAGE_RETURN};
    }
    if (Byte == 0x7F || Byte == 0x08) {
      return EFI_INPUT_KEY{SCAN_NULL, CHAR_BACKSPACE};
    }
    if (Byte >= 0x20 && Byte < 0x7F) {
      return EFI_INPUT_KEY{SCAN_NULL, static_cast<CHAR16>(Byte)};
    }
    // Lead bytes from 0xF0 up start characters beyond the BMP, which do not fit one CHAR16, and
    // are ignored.
    if (Byte >= 0xC0 && Byte < 0xF0) {
      // A UTF-8 character of the BMP.
      int Extra = Byte >= 0xE0 ? 2 : 1;
      // Keeps the payload bits of the lead byte. For C3 A9 that is 3; shifted by 6 and joined with
      // 0x29 it makes U+00E9.
      unsigned Code = static_cast<unsigned>(Byte) & (Extra == 2 ? 0x0F : 0x1F);
      bool Good = true;
      for (int Index = 0; Index < Extra; Index++) {
        int More = ReadByte(40);
        // Timeout and end of input are negative and fail this test too. The unfinished character
        // is dropped together with the byte that broke it.
        if (More < 0x80 || More > 0xBF) {
          Good = false;
          break;
        }
        Code = (Code << 6) | (static_cast<unsigned>(More) & 0x3F);
      }
      if (Good) {
        return EFI_INPUT_KEY{SCAN_NULL, static_cast<CHAR16>(Code)};
      }
    }
    // Other control bytes are not console keys.
  }
}

}  // namespace fus
