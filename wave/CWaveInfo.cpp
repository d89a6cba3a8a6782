// CWave: position conversions, the format record and the information lines.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/FormatTime.h"
#include "wave/LittleEndian.h"
#include "wave/MetaChunks.h"
#include "wave/SampleFormat.h"

std::uint64_t CWave::T2S(double seconds) const {
  CTrapFrame tf("CWave::T2S");
  const double frames = static_cast<double>(m_header.SamplesPerSec()) * seconds;
  // Truncated toward zero to 64 bits; a product beyond (never asked for: the
  // callers refuse times whose frames do not fit) gives all ones instead of
  // undefined behaviour.
  if (!(frames > -9.2e18 && frames < 9.2e18)) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(frames));
}

std::uint64_t CWave::B2S(std::uint64_t bytes) const {
  CTrapFrame tf("CWave::B2S");
  const ULONG blockAlign = m_header.BlockAlign();
  if (blockAlign == 0) return bytes;
  return bytes / blockAlign + bytes % blockAlign;
}

void CWave::GetCmpData(SCmpData& out) const {
  CTrapFrame tf("CWave::GetCmpData");
  out.fmtSize = m_header.FmtSize();
  out.formatTag = m_header.FormatTag();
  out.channels = m_header.Channels();
  out.samplesPerSec = m_header.SamplesPerSec();
  out.blockAlign = m_header.BlockAlign();
  out.bitsPerSample = m_header.BitsPerSample();
}

bool CWave::TimeReference(std::uint64_t* frames) const {
  for (const SChunk& c : m_chunks) {
    BYTE reference[8];
    ULONG got = 0;
    if (!c.Is("bext") || c.size < kBextMinSize ||
        PlatformReadAt(m_handle, c.Body() + kBextTimeReferenceAt, reference, sizeof reference, &got) != NO_ERROR ||
        got != sizeof reference)
      continue;
    *frames = little_endian::Get64(reference);
    return true;
  }
  return false;
}

// For a file with bext, iXML or cue : the bext time reference as a time of day
// and in frames, and one line of every chunk but "fmt " and "data" by tag and
// size. Other files show nothing more.
void CWave::SayMetadata() const {
  bool listed = false;
  for (const SChunk& c : m_chunks) listed = listed || c.Is("bext") || c.Is("iXML") || c.Is("cue ");
  if (!listed) return;
  if (std::uint64_t frames = 0; TimeReference(&frames)) {
    char timeText[32];
    FormatTime(timeText, static_cast<double>(frames) / m_header.SamplesPerSec());
    std::printf("time reference %s (%lu frames)\n", timeText, static_cast<unsigned long>(frames));
  }
  std::printf("chunks     ");
  const char* separator = " ";
  for (const SChunk& c : m_chunks) {
    if (c.Is("fmt ") || c.Is("data")) continue;
    std::printf("%s%.4s %lu", separator, c.tag, static_cast<unsigned long>(c.size));
    separator = ", ";
  }
  std::printf("\n");
}

void CWave::Say() const {
  CTrapFrame tf("CWave::Say");
  const ULONG rate = m_header.SamplesPerSec();
  // A stream shows what its header states; it is not read to its end.
  const std::uint64_t dataSize = StatedDataSize();
  const std::uint64_t samples = IsStream() ? dataSize / m_header.BlockAlign() : m_sampleCount;
  const double duration = rate != 0 ? static_cast<double>(samples) / rate : 0.0;
  char timeText[32];
  FormatTime(timeText, duration);
  std::printf("file size   %lu byte\n", static_cast<unsigned long>(dataSize));
  std::printf("samples     %lu\n", static_cast<unsigned long>(samples));
  std::printf("duration    %.3f seconds  %s\n", duration, timeText);
  std::printf("channels    ");
  if (m_header.Channels() == 1)
    std::printf("mono\n");
  else if (m_header.Channels() == 2)
    std::printf("stereo\n");
  else
    std::printf("%lu\n", static_cast<unsigned long>(m_header.Channels()));
  if (m_format.HasChannelMask()) {
    const std::string names = SpeakerNames(m_format.ChannelMask());
    std::printf("channel mask 0x%08X%s%s%s\n", static_cast<unsigned>(m_format.ChannelMask()), names.empty() ? "" : " (",
                names.c_str(), names.empty() ? "" : ")");
  }
  std::printf("bits/sample %lu\n", static_cast<unsigned long>(m_header.BitsPerSample()));
  if (SignalBits(m_format, m_header.BitsPerSample()) < m_header.BitsPerSample())
    std::printf("valid bits  %u\n", static_cast<unsigned>(m_format.ValidBits()));
  if (SampleFormatOf(m_header) == ESampleFormat::kFloat32) std::printf("format      float\n");
  std::printf("samples/sec %lu\n", static_cast<unsigned long>(rate));
  if (HasDs64(m_form)) std::printf("container   %s\n", FormTag(m_form));
  SayMetadata();
  std::fflush(stdout);
}
