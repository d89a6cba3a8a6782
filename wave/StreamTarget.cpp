// CWave: standard output as the target. The header is written once, first; the
// data follow as they come, faded on their way, and nothing is positioned,
// kept up or cut.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/ErrorReport.h"
#include "wave/FormatChunk.h"
#include "wave/LittleEndian.h"
#include "wave/SampleFormat.h"
#include "wave/SampleGain.h"
#include "wave/SizeFields.h"
#include "wave/WaveReason.h"

namespace {

// The sizes "to the end" of a RIFF header whose length is not known, and a fact
// count that says no number, as an RF64 header's does.
APIRET MarkUnknownSizes(HFILE image, const SSizeFields& fields, const CTargetHeader& header) {
  BYTE mark[4];
  little_endian::Put32(mark, kSizeInDs64);
  APIRET rc = PlatformWriteAt(image, fields.dataSizeAt, mark, sizeof mark, nullptr);
  if (rc == NO_ERROR && header.FactCountAt() != 0)
    rc = PlatformWriteAt(image, header.FactCountAt(), mark, sizeof mark, nullptr);
  if (rc == NO_ERROR) rc = PlatformWriteAt(image, SWavHeader::kRiffSize, mark, sizeof mark, nullptr);
  return rc;
}

// The frames of a run of whole frames that fall into [from, from + n) of the
// data, the run beginning at frame first: where they begin in it and how many.
struct SOverlap {
  std::uint64_t at = 0;
  std::uint64_t count = 0;
};
SOverlap Overlap(std::uint64_t first, std::uint64_t frames, std::uint64_t from, std::uint64_t n) {
  const std::uint64_t begin = std::max(first, from);
  const std::uint64_t end = std::min(first + frames, from + n);
  return begin < end ? SOverlap{begin - first, end - begin} : SOverlap{};
}

}  // namespace

APIRET WriteStreamHeader(HFILE out, const CTargetHeader& header, std::uint64_t dataBytes, ULONG blockAlign) {
  HFILE image = 0;
  APIRET rc = PlatformCreateMemoryFile(&image);
  if (rc != NO_ERROR) return rc;
  SSizeFields fields = SizeFieldsOf(header);
  rc = header.Write(image);
  const bool known = dataBytes != kUnknownLength;
  // A file target that no data reach keeps the header it was made with.
  if (rc == NO_ERROR && known && dataBytes != 0)
    rc = WriteSizeFields(image, fields, header.Image(), fields.dataOffset + dataBytes, blockAlign);
  else if (rc == NO_ERROR && !known && !HasDs64(header.Form()))
    rc = MarkUnknownSizes(image, fields, header);
  std::vector<BYTE> bytes(static_cast<std::size_t>(fields.dataOffset));
  ULONG got = 0;
  if (rc == NO_ERROR) rc = PlatformReadAt(image, 0, bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  if (rc == NO_ERROR && got != bytes.size()) rc = ERROR_HANDLE_EOF;
  DosClose(image);
  if (rc == NO_ERROR) rc = DosWrite(out, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  return rc;
}

void CWave::Open(const SOpenOutputStream& output) {
  CTrapFrame tf("CWave::Open");
  Begin(kStandardOutputName);
  m_handle = output.handle;
  m_header = output.header.Image();
  m_format = output.header.Format();
  m_form = output.header.Form();
  m_dataOffset = output.header.Length();
  m_end = m_dataOffset;
  const ULONG blockAlign = m_header.BlockAlign() != 0 ? m_header.BlockAlign() : 1;
  SOutputStream& o = m_output;
  o.active = true;
  o.sized = output.dataBytes != kUnknownLength;
  o.frames = o.sized ? output.dataBytes / blockAlign : 0;
  o.askedIn = output.fadeIn;
  o.askedOut = output.fadeOut;
  // With a length, a fade longer than the data is refused at the end, as a
  // file target refuses it, and nothing is faded; without one a fade-in fades
  // what comes.
  o.fadeIn = o.sized && output.fadeIn > o.frames ? 0 : output.fadeIn;
  o.fadeOut = o.sized && output.fadeOut <= o.frames ? output.fadeOut : 0;
  if (o.fadeIn != 0) o.in.emplace(true, o.fadeIn);
  if (o.fadeOut != 0) o.out.emplace(false, o.fadeOut);
  const APIRET rc = WriteStreamHeader(m_handle, output.header, output.dataBytes, blockAlign);
  if (rc != NO_ERROR) {
    const int why = PlatformFileErrorNumber();
    CloseFile();  // the object is not made: nothing else would close it
    if (PlatformIsBrokenPipe(why)) throw CString("%s closed by its reader: 0 bytes written", Name());
    throw CString("WriteError on file %s, rc = %lu (%s)", Name(), static_cast<unsigned long>(rc),
                  PlatformErrorReason(rc, why));
  }
  Finish();
}

APIRET CWave::WriteToStream(const void* data, ULONG n) {
  int why = 0;
  const APIRET rc = PutAtEnd(data, n, &why);
  m_output.written = (m_end - m_dataOffset) / m_header.BlockAlign();
  if (rc == NO_ERROR) return rc;
  m_writeFailed = true;
  if (PlatformIsBrokenPipe(why))
    ReportError("\n%s closed by its reader: %lu bytes written\n", Name(), static_cast<unsigned long>(m_end));
  else
    SayWriteError(rc, why);
  return rc;
}

void CWave::FadeOnTheWay(char* bytes, ULONG n) {
  SOutputStream& o = m_output;
  const ULONG blockAlign = m_header.BlockAlign();
  const std::uint64_t frames = n / blockAlign;
  const std::uint64_t first = o.written;
  auto* data = reinterpret_cast<BYTE*>(bytes);
  const ESampleFormat format = SampleFormatOf(m_header);
  // The gain works on the valid bits, as the fades in place do.
  const auto shift = static_cast<unsigned>(m_header.BitsPerSample() - SignalBits(m_format, m_header.BitsPerSample()));
  const SOverlap in = o.in ? Overlap(first, frames, 0, o.fadeIn) : SOverlap{};
  if (in.count != 0)
    ScaleFrames(data + in.at * blockAlign, static_cast<ULONG>(in.count), m_header.Channels(), format, shift,
                [&o] { return o.in->Next(); });
  const SOverlap out = o.out ? Overlap(first, frames, o.frames - o.fadeOut, o.fadeOut) : SOverlap{};
  if (out.count != 0)
    ScaleFrames(data + out.at * blockAlign, static_cast<ULONG>(out.count), m_header.Channels(), format, shift,
                [&o] { return o.out->Next(); });
}

// A fade whose frames went by with the data: said as a file target's fade says
// it, or, without a known length, that a fade-in covered less than asked.
void CWave::EndStreamFade(bool rising) {
  const SOutputStream& o = m_output;
  const std::uint64_t asked = rising ? o.askedIn : o.askedOut;
  if (asked == 0 || m_writeFailed) return;
  if (o.sized && asked > o.frames) return ReportError("%s time out of file\n", rising ? "FadeIn" : "FadeOut");
  if (rising && !o.sized && o.written < asked) {
    std::printf("%s is shorter than the fade-in: faded over its %lu frames\n", Name(),
                static_cast<unsigned long>(o.written));
    std::fflush(stdout);
  }
}
