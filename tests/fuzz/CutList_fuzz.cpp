// Fuzz target: the readers of cut lists on arbitrary bytes as the list file, of
// whichever kind its content makes it (a WAV file's markers, a cue sheet, a
// selection table, a text list), and on short inputs as a /split time. Every
// input must either give clips or be refused with a CString of a bounded length
// (values are quoted, never copied whole). Clips must lie inside the source and
// hold frames; split pieces must cover it without gaps. The list is planned
// against sources of two rates, the first that of the marker seeds.
//
// The input goes to a memory file that is opened by its /proc name, as the tool
// opens a list by its name. The process-wide exception dispatcher is never
// installed here: libFuzzer and the sanitizers keep their own handlers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CutList.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"

namespace {

// Larger inputs only make the runs slower; the line reader's limit is 64 KiB.
constexpr std::size_t kMaxInput = 1 << 20;
// The longest input read as a split time.
constexpr std::size_t kMaxSplitText = 64;
// Messages quote a value in at most 80 bytes and \xNN for a byte.
constexpr std::size_t kMaxMessage = 1024;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int listFile = -1;
std::string listName;

void Put(const std::uint8_t* data, std::size_t size) {
  Check(ftruncate(listFile, 0) == 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(listFile, data + done, size - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

void CheckRefusal(const CString& error) {
  Check(error.Text() != nullptr);
  Check(std::strlen(error.Text()) <= kMaxMessage + listName.size());
}

// Every clip starts inside the source and holds frames that lie in it.
void CheckClips(const std::vector<SClip>& clips, const SListSource& source) {
  Check(!clips.empty());
  for (const SClip& c : clips) {
    Check(c.start < source.frames);
    Check(c.count >= 1 && c.count <= source.frames - c.start);
  }
}

void ReadList(const SListSource& source) {
  std::vector<std::string> notes;
  try {
    CheckClips(ReadCutList(listName.c_str(), source, &notes), source);
  } catch (CString error) {
    CheckRefusal(error);
  }
  for (const std::string& note : notes) Check(!note.empty() && note.size() <= kMaxMessage);
}

// The text as the command line gives /split: checked by ReadTime first.
void Split(const std::string& text) {
  const SListSource source{"src.wav", 8000, 20000};
  try {
    ReadTime(text);
    const std::vector<SClip> pieces = SplitPieces(text.c_str(), source);
    CheckClips(pieces, source);
    std::uint64_t next = 0;
    for (const SClip& p : pieces) {
      Check(p.start == next);
      next = p.start + p.count;
    }
    Check(next == source.frames);
  } catch (CString error) {
    CheckRefusal(error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  listFile = memfd_create("klipster-fuzz-list", MFD_CLOEXEC);
  if (listFile < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  listName = "/proc/self/fd/" + std::to_string(listFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  Put(data, size);
  ReadList(SListSource{"src.wav", 44100, 44100 * 600});
  ReadList(SListSource{"src.wav", 48000, 1000});
  if (size <= kMaxSplitText) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Split(text.substr(0, text.find('\0')));
  }
  return 0;
}
