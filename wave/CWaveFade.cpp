// CWave: fade-in and fade-out in place, one buffer at a time: read, change the
// frames, write back to where they were read.
#include <algorithm>
#include <cstdint>

#include "lib/Mem/CMem.h"
#include "platform/reason.h"
#include "wave/CRead.h"
#include "wave/CWave.h"
#include "wave/ErrorReport.h"
#include "wave/GainRamp.h"
#include "wave/SampleGain.h"

namespace {

struct SFade {
  const char* name;  // "FadeIn" or "FadeOut"
  bool rising;
  unsigned shift;  // bits below the valid bits of each sample
};

// why: the system's error number of the failed call (0 for a code of our own).
void SayFadeError(const SFade& fade, APIRET rc, int why) {
  ReportError("%s error %lu (%s)\n", fade.name, static_cast<unsigned long>(rc), PlatformErrorReason(rc, why));
}

// A failed move of the file pointer before the fade starts.
void SayPtrError(const SFade& fade, APIRET rc) {
  ReportError("PtrError on %s %lu (%s)\n", fade.name, static_cast<unsigned long>(rc),
              PlatformErrorReason(rc, PlatformFileErrorNumber()));
}

}  // namespace

// Frames [first, first + n) of a region starting at byte regionStart; the file
// pointer stands there. Every read, move and write is checked; only bytes that
// were read are changed and written back.
static void FadeRegion(HFILE handle, const SWavHeader& header, std::uint64_t regionStart, std::uint64_t n,
                       const SFade& fade, ULONG bufferSize) {
  const ULONG blockAlign = header.BlockAlign();
  if (bufferSize == 0) bufferSize = 1;
  const ULONG bytes = std::max(blockAlign, bufferSize - bufferSize % blockAlign);
  // One page more, so the bytes can start at the file position's offset within
  // its page (see CRead: copies then avoid 4 KiB address aliasing).
  CMem buffer;
  BYTE* const base = reinterpret_cast<BYTE*>(buffer.SetSize(bytes + PLATFORM_PAGE_SIZE));
  std::uint64_t position = regionStart;
  std::uint64_t left = static_cast<std::uint64_t>(n) * blockAlign;
  CGainRamp ramp(fade.rising, n);
  while (left != 0) {
    BYTE* const data = base + PageMatchedOffset(base, position);
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(bytes, left));
    ULONG got = 0;
    APIRET rc = DosRead(handle, data, want, &got);
    if (rc != NO_ERROR) return SayFadeError(fade, rc, PlatformFileErrorNumber());
    const ULONG frames = got / blockAlign;
    ScaleFrames(data, frames, header.Channels(), SampleFormatOf(header), fade.shift, [&ramp] { return ramp.Next(); });
    const ULONG changed = frames * blockAlign;
    rc = DosSetFilePtr(handle, static_cast<std::int64_t>(position), FILE_BEGIN, nullptr);
    if (rc != NO_ERROR) return SayFadeError(fade, rc, PlatformFileErrorNumber());
    ULONG put = 0;
    rc = DosWrite(handle, data, changed, &put);
    if (rc != NO_ERROR) return SayFadeError(fade, rc, PlatformFileErrorNumber());
    // The file ended inside the region (it shrank after the length check).
    if (got != want) return SayFadeError(fade, ERROR_HANDLE_EOF, 0);
    position += changed;
    left -= changed;
  }
}

static void Fade(HFILE handle, const SWavHeader& header, std::uint64_t dataOffset, std::uint64_t n, const SFade& fade,
                 ULONG bufferSize) {
  std::uint64_t end = 0;
  APIRET rc = DosSetFilePtr(handle, 0, FILE_END, &end);
  if (rc != NO_ERROR) return SayPtrError(fade, rc);
  // Whole frames only: a fade-out ends at the last whole frame.
  std::uint64_t data = end > dataOffset ? end - dataOffset : 0;
  data -= data % header.BlockAlign();
  // Computed without overflow.
  if (n > data / header.BlockAlign()) return ReportError("%s time out of file\n", fade.name);
  const std::uint64_t length = n * header.BlockAlign();
  if (n == 0) return;
  const std::uint64_t start = dataOffset + (fade.rising ? 0 : data - length);
  rc = DosSetFilePtr(handle, static_cast<std::int64_t>(start), FILE_BEGIN, nullptr);
  if (rc != NO_ERROR) return SayPtrError(fade, rc);
  FadeRegion(handle, header, start, n, fade, bufferSize);
}

// The bits of each sample below its valid bits, which the gain leaves clear.
static unsigned BitsBelowSignal(const SWavHeader& header, const SFormatChunk& format) {
  const USHORT bits = header.BitsPerSample();
  return static_cast<unsigned>(bits - SignalBits(format, bits));
}

void CWave::FadeIn(std::uint64_t n, ULONG bufferSize) {
  if (m_output.active) return EndStreamFade(true);
  Fade(m_handle, m_header, m_dataOffset, n, SFade{"FadeIn", true, BitsBelowSignal(m_header, m_format)}, bufferSize);
}

void CWave::FadeOut(std::uint64_t n, ULONG bufferSize) {
  if (m_output.active) return EndStreamFade(false);
  Fade(m_handle, m_header, m_dataOffset, n, SFade{"FadeOut", false, BitsBelowSignal(m_header, m_format)}, bufferSize);
}
