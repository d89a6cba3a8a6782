// CWave: fade-in and fade-out in place, one buffer at a time: read, change the
// frames, write back to where they were read.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "lib/Mem/CMem.h"
#include "wave/CWave.h"
#include "wave/Settings.h"

namespace {

// The file ended inside the region (it shrank after the length check).
constexpr APIRET kRegionEndsEarly = 38;

struct SFade {
  const char* name;  // "FadeIn" or "FadeOut"
  bool rising;
};

// Gain in thousandths for frame i of n; 64-bit so 1000 * i never wraps.
ULONG Gain(const SFade& fade, ULONG i, ULONG n) {
  const std::uint64_t steps = fade.rising ? i : static_cast<std::uint64_t>(n) - i;
  return static_cast<ULONG>(steps * 1000u / n);
}

void ScaleFrame(BYTE* frame, ULONG channels, ULONG bits, int gain) {
  for (ULONG c = 0; c < channels; ++c) {
    if (bits == 8) {
      const int v = frame[c];
      frame[c] = static_cast<BYTE>((v - 128) * gain / 1000 + 128);
    } else {
      BYTE* p = frame + 2 * c;
      const int v = static_cast<std::int16_t>(static_cast<USHORT>(p[0] | (p[1] << 8)));
      const auto scaled = static_cast<USHORT>(static_cast<std::int16_t>(v * gain / 1000));
      p[0] = static_cast<BYTE>(scaled);
      p[1] = static_cast<BYTE>(scaled >> 8);
    }
  }
}

void SayFadeError(const SFade& fade, APIRET rc) {
  std::printf("%s error %lu\n", fade.name, static_cast<unsigned long>(rc));
  std::fflush(stdout);
  reportedErrors.fetch_add(1);
}

}  // namespace

// Frames [first, first + n) of a region starting at byte regionStart; the file
// pointer stands there. Every read, move and write is checked; only bytes that
// were read are changed and written back.
static void FadeRegion(HFILE handle, const SWavHeader& header, std::uint64_t regionStart, ULONG n, const SFade& fade) {
  const ULONG blockAlign = header.BlockAlign();
  const ULONG bytes = std::max(blockAlign, bufferSize - bufferSize % blockAlign);
  // One page more, so the bytes can start at the file position's offset within
  // its page (see CRead: copies then avoid 4 KiB address aliasing).
  constexpr ULONG kPage = 4096;
  CMem buffer;
  BYTE* const base = reinterpret_cast<BYTE*>(buffer.SetSize(bytes + kPage));
  std::uint64_t position = regionStart;
  std::uint64_t left = static_cast<std::uint64_t>(n) * blockAlign;
  ULONG i = 0;
  while (left != 0) {
    const auto baseOffset = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(base) % kPage);
    BYTE* const data = base + (position % kPage + kPage - baseOffset) % kPage;
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(bytes, left));
    ULONG got = 0;
    APIRET rc = DosRead(handle, data, want, &got);
    if (rc != NO_ERROR) return SayFadeError(fade, rc);
    const ULONG frames = got / blockAlign;
    for (ULONG f = 0; f < frames; ++f, ++i)
      ScaleFrame(data + static_cast<std::size_t>(f) * blockAlign, header.Channels(), header.BitsPerSample(),
                 static_cast<int>(Gain(fade, i, n)));
    const ULONG changed = frames * blockAlign;
    rc = DosSetFilePtr(handle, static_cast<std::int64_t>(position), FILE_BEGIN, nullptr);
    if (rc != NO_ERROR) return SayFadeError(fade, rc);
    ULONG put = 0;
    rc = DosWrite(handle, data, changed, &put);
    if (rc != NO_ERROR) return SayFadeError(fade, rc);
    if (got != want) return SayFadeError(fade, kRegionEndsEarly);
    position += changed;
    left -= changed;
  }
}

static void Fade(HFILE handle, const SWavHeader& header, ULONG dataOffset, ULONG n, const SFade& fade) {
  std::uint64_t end = 0;
  APIRET rc = DosSetFilePtr(handle, 0, FILE_END, &end);
  if (rc != NO_ERROR) {
    std::printf("PtrError on %s %lu\n", fade.name, static_cast<unsigned long>(rc));
    std::fflush(stdout);
    reportedErrors.fetch_add(1);
    return;
  }
  const std::uint64_t length = static_cast<std::uint64_t>(n) * header.BlockAlign();
  const std::uint64_t data = end > dataOffset ? end - dataOffset : 0;
  if (length > data) {
    std::printf("%s time out of file\n", fade.name);
    std::fflush(stdout);
    reportedErrors.fetch_add(1);
    return;
  }
  if (n == 0) return;
  const std::uint64_t start = fade.rising ? dataOffset : end - length;
  rc = DosSetFilePtr(handle, static_cast<std::int64_t>(start), FILE_BEGIN, nullptr);
  if (rc != NO_ERROR) {
    std::printf("PtrError on %s %lu\n", fade.name, static_cast<unsigned long>(rc));
    std::fflush(stdout);
    reportedErrors.fetch_add(1);
    return;
  }
  FadeRegion(handle, header, start, n, fade);
}

void CWave::FadeIn(ULONG n) { Fade(m_handle, m_header, m_dataOffset, n, SFade{"FadeIn", true}); }

void CWave::FadeOut(ULONG n) { Fade(m_handle, m_header, m_dataOffset, n, SFade{"FadeOut", false}); }
