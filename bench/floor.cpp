// The floor of klipster's whole-file copy: the least code that does the same job,
// with nothing of klipster's in it (no library, no progress line, no header
// updates). It copies the 44-byte header as it stands and then the sample data
// in buffers of the given size, read and written at the same offsets as
// klipster's (from byte 44 on), each buffer at the file offset's place within a
// page, as klipster places its buffers.
//
//   floor a SOURCE TARGET [buffer size]   one thread: read a buffer, write it
//   floor b SOURCE TARGET [buffer size]   two threads and two buffers: one is
//                                         read while the other is written
//   floor r SOURCE                        the read half of (a) alone
//   floor w SOURCE TARGET [buffer size]   the write half of (a) alone (the
//                                         same buffer written again and again)
//   floor s SOURCE TARGET [buffer size]   both halves side by side, each in a
//                                         thread of its own with its own buffer,
//                                         no hand-over between them
//
// The default buffer size is 409600 bytes. Exit status 0 on success.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHeader = 44;
constexpr std::size_t kPage = 4096;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Reads up to n bytes (fewer only at the end of the file).
std::size_t ReadFull(int fd, char* to, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = read(fd, to + done, n - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void WriteFull(int fd, const char* from, std::size_t n) {
  while (n != 0) {
    const ssize_t put = write(fd, from, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    from += put;
    n -= static_cast<std::size_t>(put);
  }
}

// A buffer of n bytes whose first byte lies at offset 44 within a page, as the
// sample data's first byte does within the file.
class CBuffer {
public:
  explicit CBuffer(std::size_t n) : m_bytes(n + 2 * kPage) {
    const auto base = reinterpret_cast<std::uintptr_t>(m_bytes.data());
    m_data = m_bytes.data() + ((kHeader - base % kPage) + kPage) % kPage;
  }
  char* data() { return m_data; }

private:
  std::vector<char> m_bytes;
  char* m_data;
};

int OpenSource(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(name);
  return fd;
}

int OpenTarget(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  return fd;
}

void CopyHeader(int in, int out) {
  char header[kHeader];
  if (ReadFull(in, header, kHeader) != kHeader) Fail("source shorter than its header");
  WriteFull(out, header, kHeader);
}

void OneThread(int in, int out, std::size_t size) {
  CBuffer buffer(size);
  for (;;) {
    const std::size_t n = ReadFull(in, buffer.data(), size);
    if (n == 0) return;
    WriteFull(out, buffer.data(), n);
  }
}

// Waits until ready(value): a short spin first, then the futex behind
// std::atomic::wait.
template <typename Ready>
void Await(const std::atomic<std::size_t>& value, Ready ready) {
  for (int spin = 0; spin < 4000; ++spin) {
    if (ready(value.load(std::memory_order_acquire))) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (std::size_t v = value.load(std::memory_order_acquire); !ready(v); v = value.load(std::memory_order_acquire))
    value.wait(v, std::memory_order_acquire);
}

// Two buffers: the reader fills one while the writer writes the other. A
// buffer's count is kEmpty while it may be filled; the reader stores the bytes it
// read (0 at the end of the source), the writer sets it back to kEmpty.
void TwoThreads(int in, int out, std::size_t size) {
  constexpr std::size_t kEmpty = ~std::size_t{0};
  CBuffer buffers[2] = {CBuffer(size), CBuffer(size)};
  std::atomic<std::size_t> counts[2] = {kEmpty, kEmpty};
  std::thread reader([&] {
    for (int k = 0;; k = 1 - k) {
      Await(counts[k], [](std::size_t v) { return v == kEmpty; });
      const std::size_t n = ReadFull(in, buffers[k].data(), size);
      counts[k].store(n, std::memory_order_release);
      counts[k].notify_one();
      if (n == 0) return;
    }
  });
  for (int k = 0;; k = 1 - k) {
    Await(counts[k], [](std::size_t v) { return v != kEmpty; });
    const std::size_t n = counts[k].load(std::memory_order_acquire);
    if (n == 0) break;
    WriteFull(out, buffers[k].data(), n);
    counts[k].store(kEmpty, std::memory_order_release);
    counts[k].notify_one();
  }
  reader.join();
}

void ReadOnly(int in, std::size_t size) {
  CBuffer buffer(size);
  while (ReadFull(in, buffer.data(), size) != 0) {
  }
}

// Writes as many bytes as the source holds, from one buffer read once.
void WriteOnly(int in, int out, std::size_t size) {
  struct stat info;
  if (fstat(in, &info) != 0) Fail("fstat");
  CBuffer buffer(size);
  if (pread(in, buffer.data(), size, kHeader) < 0) Fail("pread");  // leaves the file position
  for (std::size_t left = static_cast<std::size_t>(info.st_size) - kHeader; left != 0;) {
    const std::size_t n = left < size ? left : size;
    WriteFull(out, buffer.data(), n);
    left -= n;
  }
}

// The read half and the write half at the same time, independent of each other:
// what two threads could reach if handing the bytes over cost nothing.
void SideBySide(int in, int out, std::size_t size) {
  std::thread reader([&] { ReadOnly(in, size); });
  WriteOnly(in, out, size);
  reader.join();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool needsTarget = mode != "r";
  if ((mode != "a" && mode != "b" && mode != "r" && mode != "w" && mode != "s") || argc < (needsTarget ? 4 : 3)) {
    std::fprintf(stderr, "usage: floor a|b|w|s SOURCE TARGET [buffer size] | floor r SOURCE [buffer size]\n");
    return 2;
  }
  const int sizeArg = needsTarget ? 4 : 3;
  const std::size_t size = argc > sizeArg ? std::strtoul(argv[sizeArg], nullptr, 10) : 409600;
  if (size == 0) {
    std::fprintf(stderr, "floor: buffer size 0\n");
    return 2;
  }
  const int in = OpenSource(argv[2]);
  if (mode == "r") {
    char header[kHeader];
    ReadFull(in, header, kHeader);
    ReadOnly(in, size);
    return 0;
  }
  const int out = OpenTarget(argv[3]);
  CopyHeader(in, out);
  if (mode == "a") OneThread(in, out, size);
  if (mode == "b") TwoThreads(in, out, size);
  if (mode == "w") WriteOnly(in, out, size);
  if (mode == "s") SideBySide(in, out, size);
  if (close(out) != 0) Fail("close");
  return 0;
}
