// The trap report's file with raw system calls. The memory copies go through
// syscall(SYS_write) rather than write(): AddressSanitizer's write() interceptor
// checks the bytes written against its shadow and would refuse the red zones of a
// dumped stack or heap page.
#include "platform/reportfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char kZeros[4096] = {};

// Writes with the raw system call; the bytes written, or -1 with errno set.
long RawWrite(int fd, const void* data, std::size_t size) { return syscall(SYS_write, fd, data, size); }

bool WriteZeros(int fd, std::size_t size) {
  while (size > 0) {
    std::size_t part = size < sizeof kZeros ? size : sizeof kZeros;
    long written = RawWrite(fd, kZeros, part);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

PlatformReportFile PlatformCreateReportFile(const char* path) {
  int savedErrno = errno;
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  errno = savedErrno;
  return fd >= 0 ? fd : PLATFORM_NO_REPORT_FILE;
}

bool PlatformWriteReportFile(PlatformReportFile file, const void* data, std::size_t size) {
  int savedErrno = errno;
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  while (size > 0) {
    long written = RawWrite(file, p, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      break;
    }
    p += written;
    size -= static_cast<std::size_t>(written);
  }
  errno = savedErrno;
  return ok;
}

bool PlatformWriteReportMemory(PlatformReportFile file, std::uintptr_t address, std::size_t size) {
  int savedErrno = errno;
  bool ok = true;
  while (size > 0) {
    long written = RawWrite(file, reinterpret_cast<const void*>(address), size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EFAULT) {
      ok = WriteZeros(file, size);
      break;
    }
    if (written <= 0) {
      ok = false;
      break;
    }
    address += static_cast<std::uintptr_t>(written);
    size -= static_cast<std::size_t>(written);
  }
  errno = savedErrno;
  return ok;
}

void PlatformCloseReportFile(PlatformReportFile file) {
  int savedErrno = errno;
  if (file >= 0) syscall(SYS_close, file);
  errno = savedErrno;
}

std::FILE* PlatformOpenAppendReport(const char* path) {
  // Non-blocking, so that a FIFO of the name does not hold the open until a
  // reader comes; O_NOFOLLOW, so that a link of the name is not written through.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "a");
  if (stream == nullptr) close(fd);
  return stream;
}
