// The floor of klipster's copies: the least code that does the same job, with
// nothing of klipster's in it (no library, no progress line, no header updates).
// A whole-file copy copies the 44-byte header as it stands and then the sample
// data in buffers of the given size, read and written at the same offsets as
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
//   floor c SOURCE LIST STEM [buffer size]
//                                         the cut list: for each line "START END"
//                                         (seconds as decimals, tab-separated)
//                                         one new target STEM-NNN.wav with a
//                                         44-byte header and the frames
//                                         [START * rate, END * rate), copied with
//                                         pread and write in one thread
//   floor j TARGET SOURCE...              the sample data of the sources joined
//                                         into one 64-bit target (RF64, an
//                                         80-byte header), one thread as (a)
//   floor p [buffer size]                 standard input to standard output, the
//                                         header with the data: read a buffer,
//                                         write it, one thread (a pipe's floor)
//   floor q STEM SECONDS [buffer size]    the split of standard input: pieces of
//                                         SECONDS (an integer), each a new target
//                                         STEM-NNNN.wav with a 44-byte header and
//                                         the piece's bytes as they are read, the
//                                         last one's header fixed at its end
//
// Every mode but (j), (p) and (q) takes a data offset after the buffer size
// (default 44):
// the source's sample data start there, its "fmt " chunk's 16-byte body lies
// just before the data chunk's 8-byte head, and a target gets a canonical
// 44-byte header made of that "fmt " chunk (so an RF64 source with an 80-byte
// header is "floor a SOURCE TARGET 409600 80"). The default buffer size is
// 409600 bytes. Exit status 0 on success.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHeader = 44;
constexpr std::size_t kPage = 4096;
std::size_t g_dataOffset = kHeader;  // where the source's sample data start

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

// A buffer of n bytes whose first byte lies at the data offset's place within a
// page, as the sample data's first byte does within the file.
class CBuffer {
public:
  explicit CBuffer(std::size_t n) : m_bytes(n + 2 * kPage) {
    const auto base = reinterpret_cast<std::uintptr_t>(m_bytes.data());
    m_data = m_bytes.data() + ((g_dataOffset % kPage - base % kPage) + kPage) % kPage;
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

void Put32(char* to, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<char>(v >> (8 * i));
}
void Put64(char* to, std::uint64_t v) {
  Put32(to, v);
  Put32(to + 4, v >> 32);
}
std::uint32_t Get32(const char* from) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(from[i]);
  return v;
}

// The source's header up to its sample data (the data offset's bytes).
std::vector<char> ReadHeader(int in) {
  std::vector<char> header(g_dataOffset);
  if (g_dataOffset < kHeader || ReadFull(in, header.data(), g_dataOffset) != g_dataOffset)
    Fail("source shorter than its header");
  return header;
}

// A canonical header for dataBytes of sample data, with the "fmt " chunk (head
// and 16-byte body) that lies before the data chunk's head.
void MakeHeader(const std::vector<char>& source, std::uint64_t dataBytes, char* to) {
  std::memcpy(to, "RIFF", 4);
  Put32(to + 4, 36 + dataBytes);
  std::memcpy(to + 8, "WAVE", 4);
  std::memcpy(to + 12, source.data() + source.size() - 32, 24);
  std::memcpy(to + 36, "data", 4);
  Put32(to + 40, dataBytes);
}

// The header as it stands for a source with a 44-byte header, else a canonical
// one for the bytes behind the data offset.
void CopyHeader(int in, int out) {
  const std::vector<char> source = ReadHeader(in);
  if (g_dataOffset == kHeader) return WriteFull(out, source.data(), kHeader);
  struct stat info;
  if (fstat(in, &info) != 0) Fail("fstat");
  char header[kHeader];
  MakeHeader(source, static_cast<std::uint64_t>(info.st_size) - g_dataOffset, header);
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
  if (pread(in, buffer.data(), size, g_dataOffset) < 0) Fail("pread");  // leaves the file position
  for (std::size_t left = static_cast<std::size_t>(info.st_size) - g_dataOffset; left != 0;) {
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

// Copies n bytes from the source's offset at to the target's end.
void CopyRange(int in, int out, CBuffer& buffer, std::size_t size, std::uint64_t at, std::uint64_t n) {
  while (n != 0) {
    const ssize_t got = pread(in, buffer.data(), std::min<std::uint64_t>(size, n), static_cast<off_t>(at));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      Fail("pread");
    }
    WriteFull(out, buffer.data(), static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::uint64_t>(got);
  }
}

// floor(seconds * rate) for seconds written as digits with an optional
// fraction: the fraction's digits are taken from the last one, each step a
// division by 10 rounded down, which is the exact product rounded down.
std::uint64_t Frames(const char* text, std::uint64_t rate) {
  std::uint64_t whole = 0;
  for (; *text >= '0' && *text <= '9'; ++text) whole = whole * 10 + static_cast<std::uint64_t>(*text - '0');
  std::uint64_t fraction = 0;
  if (*text == '.') {
    const char* last = text + 1;
    while (*last >= '0' && *last <= '9') ++last;
    while (--last > text) fraction = (static_cast<std::uint64_t>(*last - '0') * rate + fraction) / 10;
  }
  return whole * rate + fraction;
}

// Every line of the list gives a target of its own, named and copied as
// klipster's cut list names and copies them.
void Cuts(int in, const char* listName, const char* stem, std::size_t size) {
  const std::vector<char> source = ReadHeader(in);
  const std::uint64_t rate = Get32(source.data() + g_dataOffset - 20);
  const std::uint64_t align = Get32(source.data() + g_dataOffset - 12) & 0xFFFF;
  FILE* list = std::fopen(listName, "r");
  if (list == nullptr) Fail(listName);
  std::vector<std::uint64_t> bounds;  // start and end frame of each clip
  char line[256];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    const char* tab = std::strchr(line, '\t');
    if (tab == nullptr) continue;
    bounds.push_back(Frames(line, rate));
    bounds.push_back(Frames(tab + 1, rate));
  }
  std::fclose(list);
  const std::size_t clips = bounds.size() / 2;
  const std::size_t digits = std::max<std::size_t>(3, std::to_string(clips).size());
  CBuffer buffer(size);
  for (std::size_t i = 0; i < clips; ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, digits - std::min<std::size_t>(digits, number.size()), '0');
    const int out = OpenTarget((std::string(stem) + "-" + number + ".wav").c_str());
    const std::uint64_t bytes = (bounds[2 * i + 1] - bounds[2 * i]) * align;
    char header[kHeader];
    MakeHeader(source, bytes, header);
    WriteFull(out, header, kHeader);
    CopyRange(in, out, buffer, size, g_dataOffset + bounds[2 * i] * align, bytes);
    if (close(out) != 0) Fail("close");
  }
}

// An RF64 header (ds64 with RIFF size, data size and sample count, no table)
// for the sources' sample data, then their data one after the other.
int Join(int argc, char** argv) {
  std::vector<int> ins;
  std::uint64_t bytes = 0;
  std::vector<char> source;
  for (int i = 3; i < argc; ++i) {
    ins.push_back(OpenSource(argv[i]));
    source = ReadHeader(ins.back());
    struct stat info;
    if (fstat(ins.back(), &info) != 0) Fail("fstat");
    bytes += static_cast<std::uint64_t>(info.st_size) - g_dataOffset;
  }
  char header[80];
  std::memcpy(header, "RF64\xFF\xFF\xFF\xFFWAVEds64", 16);
  Put32(header + 16, 28);
  Put64(header + 20, 72 + bytes);
  Put64(header + 28, bytes);
  Put64(header + 36, bytes / (Get32(source.data() + g_dataOffset - 12) & 0xFFFF));
  Put32(header + 44, 0);
  std::memcpy(header + 48, source.data() + g_dataOffset - 32, 24);
  std::memcpy(header + 72, "data\xFF\xFF\xFF\xFF", 8);
  const int out = OpenTarget(argv[2]);
  WriteFull(out, header, sizeof header);
  for (const int in : ins) OneThread(in, out, 409600);
  if (close(out) != 0) Fail("close");
  return 0;
}

// Pieces of standard input, each a target of its own as it is read: a header
// for a whole piece first, cut to what came at the end of the stream.
int SplitStream(const char* stem, std::uint64_t seconds, std::size_t size) {
  const std::vector<char> source = ReadHeader(0);
  const std::uint64_t align = Get32(source.data() + g_dataOffset - 12) & 0xFFFF;
  const std::uint64_t pieceBytes = seconds * Get32(source.data() + g_dataOffset - 20) * align;
  CBuffer buffer(size);
  for (std::size_t i = 1;; ++i) {
    std::size_t got = ReadFull(0, buffer.data(), std::min<std::uint64_t>(size, pieceBytes));
    if (got == 0) break;  // no empty piece at the end
    std::string number = std::to_string(i);
    number.insert(0, 4 - std::min<std::size_t>(4, number.size()), '0');
    const int out = OpenTarget((std::string(stem) + "-" + number + ".wav").c_str());
    char header[kHeader];
    MakeHeader(source, pieceBytes, header);
    WriteFull(out, header, kHeader);
    std::uint64_t written = 0;
    while (got != 0) {
      WriteFull(out, buffer.data(), got);
      written += got;
      got = written == pieceBytes ? 0 : ReadFull(0, buffer.data(), std::min<std::uint64_t>(size, pieceBytes - written));
    }
    if (written != pieceBytes) {
      MakeHeader(source, written, header);
      if (pwrite(out, header, kHeader, 0) != static_cast<ssize_t>(kHeader)) Fail("pwrite");
    }
    if (close(out) != 0) Fail("close");
    if (written != pieceBytes) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "j" && argc > 3) return Join(argc, argv);
  if (mode == "p") {
    OneThread(0, 1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 409600);
    return 0;
  }
  if (mode == "q" && argc > 3)
    return SplitStream(argv[2], std::strtoull(argv[3], nullptr, 10),
                       argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 409600);
  const bool needsTarget = mode != "r";
  const int sizeArg = mode == "c" ? 5 : needsTarget ? 4 : 3;
  if ((mode != "a" && mode != "b" && mode != "r" && mode != "w" && mode != "s" && mode != "c") || argc < sizeArg) {
    std::fprintf(stderr,
                 "usage: floor a|b|w|s SOURCE TARGET [buffer size [data offset]]\n"
                 "       floor r SOURCE [buffer size [data offset]]\n"
                 "       floor c SOURCE LIST STEM [buffer size [data offset]]\n"
                 "       floor j TARGET SOURCE...\n"
                 "       floor p [buffer size]\n"
                 "       floor q STEM SECONDS [buffer size]\n");
    return 2;
  }
  const std::size_t size = argc > sizeArg ? std::strtoul(argv[sizeArg], nullptr, 10) : 409600;
  if (argc > sizeArg + 1) g_dataOffset = std::strtoul(argv[sizeArg + 1], nullptr, 10);
  if (size == 0) {
    std::fprintf(stderr, "floor: buffer size 0\n");
    return 2;
  }
  const int in = OpenSource(argv[2]);
  if (mode == "r") {
    ReadHeader(in);
    ReadOnly(in, size);
    return 0;
  }
  if (mode == "c") {
    Cuts(in, argv[3], argv[4], size);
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
