// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bounded reading of host files.
#include "HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// Words the refusal for a mode that has already failed S_ISREG; the last return catches whatever
// type the tests above do not name.
const char *KindOf(mode_t Mode) {
  if (S_ISDIR(Mode)) {
    return "a directory";
  }
  if (S_ISFIFO(Mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) {
    return "a device";
  }
  if (S_ISSOCK(Mode)) {
    return "a socket";
  }
  return "not a plain file";
}

}  // namespace

HostFileCheck ReadHostFile(const std::string &Path, uint64_t MaxBytes, std::vector<uint8_t> *Data) {
  HostFileCheck Check;
  struct stat Info;
  // Anything but a regular file is refused unopened: opening some devices
  // already does something.
  if (stat(Path.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    // A failing stat does not end up here: it falls through to open, whose errno then supplies the
    // message.
    Check.Outcome = HostFileOutcome::NotRegular;
    Check.Problem = std::string(KindOf(Info.st_mode)) + ", not a regular file";
    return Check;
  }
  // Without blocking, in case it was swapped for a FIFO in the meantime.
  int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    // Outcome keeps its initial CannotOpen, here and when fstat fails.
    Check.Problem = std::strerror(errno);
    return Check;
  }
  // The checks are repeated on the descriptor, because the path may name another file by now; what
  // is measured here is what gets read. A size equal to MaxBytes passes.
  if (fstat(Fd, &Info) != 0) {
    Check.Problem = std::strerror(errno);
  } else if (!S_ISREG(Info.st_mode)) {
    Check.Outcome = HostFileOutcome::NotRegular;
    Check.Problem = std::string(KindOf(Info.st_mode)) + ", not a regular file";
  } else if ((uint64_t)Info.st_size > MaxBytes) {
    Check.Outcome = HostFileOutcome::TooLarge;
    Check.Size = (uint64_t)Info.st_size;
    Check.Problem = std::to_string(Check.Size) + " bytes, more than the " + std::to_string(MaxBytes) + " allowed";
  } else {
    Check.Size = (uint64_t)Info.st_size;
    Check.Outcome = HostFileOutcome::Read;
  }
  // With a null Data the call only checks. A refused file leaves the caller's vector as it was.
  if (Check.Outcome == HostFileOutcome::Read && Data != nullptr) {
    Data->resize((size_t)Check.Size);
    size_t Done = 0;
    while (Done < Data->size()) {
      // A read may return less than asked: for 10 bytes, 6 and then 4 end the loop. Bytes appended
      // after fstat are not read.
      ssize_t Got = read(Fd, Data->data() + Done, Data->size() - Done);
      if (Got < 0 && errno == EINTR) {
        continue;
      }
      if (Got <= 0) {
        Check.Outcome = HostFileOutcome::ReadFailed;
        Check.Problem = Got < 0 ? std::strerror(errno) : "the file became shorter while it was read";
        // No partial content is left behind, though Size still holds what fstat reported.
        Data->clear();
        break;
      }
      Done += (size_t)Got;
    }
  }
  // Reached on success and failure alike once open has succeeded; Problem already holds its own
  // copy of the error text.
  close(Fd);
  return Check;
}

}  // namespace host
