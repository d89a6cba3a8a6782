// Fuzz target: opening a WAV file as a source, on arbitrary bytes as the whole
// file. Every input must either open or be refused with a CString. A file that
// opens must be readable the way view mode and /META read it: its information
// lines, its chunk list, and the plan of the chunks a target carries from it.
// The header made from that plan and the source's "fmt " must be written whole,
// new and over an existing file, hold exactly Length() bytes and open again as a
// source with the same format, the "fmt " it keeps, its fact count and the
// chunks it was given; the bodies it copies from the source must lie inside the
// source.
//
// The input goes to a memory file that is opened by its /proc name, as the tool
// opens a source by its name; the header goes to a second one. An input that a
// pipe holds whole is opened as a stream too, read forward through the pipe:
// refused, or opened with the file's format, data offset and chunks up to the
// data where the file opens as well, its carried chunks inside what it kept.
// The process-wide exception dispatcher is never installed here: libFuzzer and
// the sanitizers keep their own handlers.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "wave/CWave.h"
#include "wave/ChunkWalk.h"
#include "wave/MetaChunks.h"
#include "wave/TargetHeader.h"
#include "wave/WavForm.h"

namespace {

// Larger inputs only make the runs slower; the readers' limits lie far below.
constexpr std::size_t kMaxInput = 1 << 20;
// The most chunks the walk takes from a file.
constexpr std::size_t kMaxChunks = 4096;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A memory file and the name that opens it again.
struct SMemoryFile {
  int fd = -1;
  std::string name;

  explicit SMemoryFile(const char* label) {
    fd = memfd_create(label, MFD_CLOEXEC);
    if (fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    name = "/proc/self/fd/" + std::to_string(fd);
  }

  // Empties the file and puts the file pointer at its start.
  void Clear() const { Check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0); }

  void Put(const std::uint8_t* data, std::size_t size) const {
    Clear();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      Check(n > 0);
      done += static_cast<std::size_t>(n);
    }
  }

  std::uint64_t Size() const {
    struct stat info;
    Check(fstat(fd, &info) == 0);
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::vector<std::uint8_t> Read(std::uint64_t at, std::uint64_t n) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    Check(pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(n));
    return bytes;
  }
};

SMemoryFile* input = nullptr;
SMemoryFile* written = nullptr;

// The chunk list of an opened file: chunk heads inside the file, in file order,
// "fmt " and "data" among them, the data's start inside the file.
void CheckChunks(const CWave& wave) {
  const std::vector<SChunk>& chunks = wave.Chunks();
  Check(wave.DataOffset() <= wave.FileEnd());
  if (chunks.empty()) return;  // the canonical 44 bytes, without a walk
  Check(chunks.size() <= kMaxChunks);
  std::uint64_t least = 12;
  bool fmt = false;
  bool data = false;
  for (const SChunk& c : chunks) {
    Check(c.head >= least && c.head <= wave.FileEnd() && wave.FileEnd() - c.head >= 8);
    least = c.Body();
    fmt = fmt || c.Is("fmt ");
    if (c.Is("data") && !data) {
      data = true;
      Check(c.Body() == wave.DataOffset());
    }
  }
  Check(fmt && data);
}

// The bodies a header copies from the source lie inside it.
void CheckCarried(const CWave& source, const CTargetHeader& header) {
  for (const SCarriedChunk& c : header.Chunks()) {
    if (c.from == 0) {
      Check(c.size == c.body.size());
      continue;
    }
    Check(c.from == source.Handle());
    Check(c.fromOffset <= source.FileEnd() && c.size <= source.FileEnd() - c.fromOffset);
  }
}

// The written header opened again as a source: the same format, the "fmt " the
// header keeps, a fact chunk where it has one, the carried chunks with their
// sizes and bodies, and an empty "data". A copied body holds the source's bytes
// unchanged: the bext time reference moves by the first frame copied, which is 0
// here.
void CheckReadBack(const CWave& source, const CTargetHeader& header, const CWave& again) {
  const EWavForm form = header.Form();
  const std::uint64_t length = header.Length();
  SCmpData before;
  SCmpData after;
  source.GetCmpData(before);
  again.GetCmpData(after);
  Check(before == after);
  Check(again.Form() == form);
  Check(again.DataOffset() == length);
  Check(again.DataSize() == 0);
  Check(again.FormatChunk() == header.Format());
  const std::vector<SCarriedChunk>& carried = header.Chunks();
  const std::vector<SChunk>& chunks = again.Chunks();
  // ds64 in front of the 64-bit forms; then "fmt ", "fact", the carried ones,
  // "data".
  const std::size_t fact = header.FactCountAt() != 0 ? 1 : 0;
  const std::size_t first = (HasDs64(form) ? 1 : 0) + fact;
  Check(chunks.size() == first + carried.size() + 2);
  Check(chunks[first - fact].Is("fmt ") && chunks.back().Is("data"));
  if (fact != 0) Check(chunks[first].Is("fact") && chunks[first].Body() == header.FactCountAt());
  for (std::size_t i = 0; i < carried.size(); ++i) {
    const SChunk& got = chunks[first + 1 + i];
    const SCarriedChunk& want = carried[i];
    Check(std::memcmp(got.tag, want.tag, 4) == 0 && got.size == want.size);
    const std::vector<std::uint8_t> body = written->Read(got.Body(), got.size);
    std::vector<std::uint8_t> expected = want.from == 0 ? want.body : input->Read(want.fromOffset, want.size);
    Check(body == expected);
  }
}

void CheckReadable(const CWave& source, const CTargetHeader& header) {
  Check(written->Size() == header.Length());
  try {
    const CWave again(SOpenSource{written->name.c_str()});
    CheckReadBack(source, header, again);
  } catch (CString) {
    Check(false);  // klipster refuses a header it wrote itself
  }
}

// The header written for the form, new and over a file that holds the input:
// exactly Length() bytes, and readable again.
void CheckWrittenHeader(const CWave& source, CTargetHeader& header, EWavForm form, const std::uint8_t* data,
                        std::size_t size) {
  header.SetForm(form);
  written->Clear();
  Check(header.Write(static_cast<HFILE>(written->fd)) == NO_ERROR);
  Check(header.Length() >= FixedHeaderLength(form));
  CheckReadable(source, header);
  written->Put(data, size);
  Check(header.WriteOver(static_cast<HFILE>(written->fd)) == NO_ERROR);
  CheckReadable(source, header);
}

void CheckOpened(const CWave& wave, const std::uint8_t* data, std::size_t size) {
  Check(wave.FileEnd() == size);
  wave.Say();
  CheckChunks(wave);

  const CMetaPlan plan(wave);
  CTargetHeader header(wave.Header(), wave.FormatChunk(), EWavForm::kRiff);
  const SCopiedPart part{0, 0, wave.FrameCount(), 0};
  plan.CarryInto(header, std::span<const SCopiedPart>(&part, 1));
  CheckCarried(wave, header);
  CheckWrittenHeader(wave, header, EWavForm::kRiff, data, size);
  CheckWrittenHeader(wave, header, EWavForm::kRf64, data, size);
}

// What a pipe holds without a reader.
constexpr std::size_t kPipeBytes = 65536;

// The stream's chunks are the file's, in order, as far as the stream reads:
// up to and with the data chunk.
void CheckStreamChunks(const CWave& stream, const CWave& file) {
  const std::vector<SChunk>& read = stream.Chunks();
  const std::vector<SChunk>& walked = file.Chunks();
  if (read.empty() || walked.empty()) return;
  Check(read.size() <= walked.size() && read.back().Is("data"));
  for (std::size_t i = 0; i < read.size(); ++i)
    Check(std::memcmp(read[i].tag, walked[i].tag, 4) == 0 && read[i].head == walked[i].head &&
          read[i].size == walked[i].size);
}

void CheckAsStream(const std::uint8_t* data, std::size_t size, const CWave* file) {
  if (size > kPipeBytes) return;
  int ends[2];
  Check(pipe2(ends, O_CLOEXEC) == 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(ends[1], data + done, size - done);
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  close(ends[1]);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  try {
    const CWave stream(SOpenSource{name.c_str()});
    Check(stream.IsStream() && stream.DataOffset() == stream.FileEnd());
    stream.Say();
    if (file != nullptr) {
      SCmpData a;
      SCmpData b;
      stream.GetCmpData(a);
      file->GetCmpData(b);
      Check(a == b && stream.DataOffset() == file->DataOffset());
      CheckStreamChunks(stream, *file);
    }
    const CMetaPlan plan(stream);
    CTargetHeader header(stream.Header(), EWavForm::kRiff);
    const SCopiedPart part{0, 0, stream.FrameCount(), 0};
    plan.CarryInto(header, std::span<const SCopiedPart>(&part, 1));
    CheckCarried(stream, header);
  } catch (CString error) {
    Check(error.Text() != nullptr);
  }
  close(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // View mode's lines and the plan's notes are not looked at; libFuzzer reports
  // on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("/dev/null");
    std::abort();
  }
  input = new SMemoryFile("klipster-fuzz-source");
  written = new SMemoryFile("klipster-fuzz-header");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  input->Put(data, size);
  // Only the open refuses a file; what reads an opened one does not throw.
  std::optional<CWave> wave;
  try {
    wave.emplace(SOpenSource{input->name.c_str()});
  } catch (CString error) {
    Check(error.Text() != nullptr);
    CheckAsStream(data, size, nullptr);
    return 0;
  }
  CheckOpened(*wave, data, size);
  CheckAsStream(data, size, &*wave);
  return 0;
}
