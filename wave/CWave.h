// CWave: one open WAV file, either a source that is read or the target that is
// created, overwritten or appended to. The header image is always the canonical
// 44-byte form of the file's format; dataOffset is where the sample data really
// starts in the file. Positions, sizes and frame counts of sample data are 64-bit:
// a RIFF file holds at most 4 GiB, an RF64 or BW64 file more.
//
// A file is opened one of two named ways: CWave::Source (an existing file, read)
// and CWave::Target (the target, by its open mode). A source named "-" (standard
// input) or one that is no regular file is read forward only, as a stream
// (StreamSource.h); standard output as the target is opened from its handle
// (StreamTarget.h).
#pragma once

#include <cstdint>
#include <vector>

#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "platform/types.h"
#include "wave/ChunkWalk.h"
#include "wave/CopySettings.h"
#include "wave/FormatChunk.h"
#include "wave/SizeFields.h"
#include "wave/StreamSource.h"
#include "wave/StreamTarget.h"
#include "wave/TargetHeader.h"
#include "wave/TargetMode.h"
#include "wave/WavForm.h"
#include "wave/WavHeader.h"

// The fields that decide whether two files have the same sample format.
struct SCmpData {
  ULONG fmtSize;
  USHORT formatTag;
  USHORT channels;
  ULONG samplesPerSec;
  USHORT blockAlign;
  USHORT bitsPerSample;
  bool operator==(const SCmpData&) const = default;
};
static_assert(sizeof(SCmpData) == 16);

class CCopyRun;
struct SCopyProgress;
struct SCopyBuffers;

// Frame positions and counts that are not given; as a count of a copy, "to the
// end of the source".
inline constexpr std::uint64_t kNotGiven = ~std::uint64_t{0};

// The two named ways in, as arguments of CWave's constructors (so that a CWave
// can also be made in place: std::optional::emplace, std::deque::emplace_back).
struct SOpenSource {
  const char* name;
  ULONG flags = 0;  // CWave::kNoCache, CWave::kQuiet
};
struct SOpenTarget {
  const char* name;
  const CTargetHeader& header;
  ETargetMode mode;
  ULONG flags = 0;  // CWave::kNoCache
};

class CWave {
public:
  // Open flag: read or write without keeping the file in the page cache.
  static constexpr ULONG kNoCache = 1;
  // Open flag of a source opened only for its format and form (an existing
  // target to append to): the note an opening can say is not said.
  static constexpr ULONG kQuiet = 2;

  // An existing file opened to be read: its image is the canonical form of its
  // format (the extensible form as the plain tag of its sub-format) and its data
  // size the real one (a streamed file's data run to the end of the file, in
  // whole frames; a wrapped RIFF file's is its field plus k x 4 GiB). A RIFF file
  // read past 4 GiB says so in one line ("file %s says %lu bytes of sample data
  // and holds %lu[ and %lu bytes more]: read as a RIFF file past 4 GiB", the
  // bytes more behind its chunks), unless opened kQuiet. Throws the messages of
  // a file klipster cannot open or read (as CString).
  explicit CWave(const SOpenSource& source);
  // The target: a new or replaced one gets the given header with no data (RF64,
  // carried chunks); an appended one keeps its own header and grows at its end.
  // Throws as a source does.
  explicit CWave(const SOpenTarget& target);
  // Standard output as the target: its header is written at once (StreamTarget.h)
  // and never changed; the fades are applied to the data as they are written.
  // Throws as a target does.
  explicit CWave(const SOpenOutputStream& output);

  static CWave Source(const char* name, ULONG flags = 0) { return CWave(SOpenSource{name, flags}); }
  static CWave Target(const char* name, const CTargetHeader& header, ETargetMode mode, ULONG flags = 0) {
    return CWave(SOpenTarget{name, header, mode, flags});
  }

  ~CWave();
  CWave(const CWave&) = delete;
  CWave& operator=(const CWave&) = delete;

  // What the constructors do: an object that is still open is closed first (its
  // own name may be given again).
  void Open(const SOpenSource& source);
  void Open(const SOpenTarget& target);
  void Open(const SOpenOutputStream& output);

  // Closes the file; a written target first gets header sizes that describe
  // every whole frame behind the sample start. Never throws.
  void Close();

  // Seconds to frames (truncated toward zero), bytes to frames (quotient plus
  // remainder).
  std::uint64_t T2S(double seconds) const;
  std::uint64_t B2S(std::uint64_t bytes) const;

  void GetCmpData(SCmpData& out) const;
  // Prints the six information lines of the header, for an extensible file a
  // "channel mask 0x%08X (names)" line after the channels and a "valid bits  %u"
  // line after the sample width where they are fewer, for a float file a
  // "format      float" line after the sample width, and for an RF64 or BW64
  // file a "container" line at the end.
  void Say() const;

  // Copies count frames (kNotGiven: to the end) from frame start of this source
  // to the end of target, with copy lines, progress line and used time. Throws
  // "start out of range"; read and write errors are printed, not thrown. Does
  // nothing once an earlier write to target failed.
  void Copy(CWave& target, std::uint64_t start, std::uint64_t count, const SCopySettings& settings);

  // The same copy without the copy lines and the used time, its progress counted
  // in progress (one line over a whole list of copies), through the given
  // buffers (null: buffers of its own).
  void CopyPart(CWave& target, std::uint64_t start, std::uint64_t count, const SCopySettings& settings,
                SCopyProgress& progress, SCopyBuffers* buffers = nullptr);

  // Fades the first / last n frames of the sample data in place, through a
  // buffer of bufferSize bytes (rounded down to whole frames, at least one); a
  // format chunk with fewer valid bits than the container is faded on the valid
  // bits (SampleGain.h). Never throw; problems are printed.
  void FadeIn(std::uint64_t n, ULONG bufferSize);
  void FadeOut(std::uint64_t n, ULONG bufferSize);

  // Writes n bytes at the target's end. Then the file's sizes are brought up to
  // date in place (whole frames, from the file's length; the header image stays
  // as it is), so a run killed at any moment leaves a header that covers what was
  // written. A write that fails part-way first cuts the file back to its last
  // whole frame; its message counts what the target then holds. Returns the code.
  APIRET Write(const void* data, ULONG n);

  HFILE Handle() const { return m_handle; }
  const SWavHeader& Header() const { return m_header; }
  // The file's own "fmt " chunk (for a target made new, the one its header
  // writes): what the canonical image leaves out, the extensible form's channel
  // mask and valid bits.
  const SFormatChunk& FormatChunk() const { return m_format; }
  std::uint64_t DataOffset() const { return m_dataOffset; }
  std::uint64_t Position() const { return m_position; }
  // Sample frames of the data.
  std::uint64_t FrameCount() const { return m_sampleCount; }
  // The frames a source really holds: its header's figure cut to what the file
  // holds behind the sample start; a stream's its header's (or endless).
  std::uint64_t FramesHeld() const;
  // Bytes of sample data the header states (a streamed file's: to its end).
  std::uint64_t DataSize() const { return m_dataSize; }
  // The file's length when it was opened, and for a target where its next bytes
  // go (the target is written only at its end).
  std::uint64_t FileEnd() const { return m_fileEnd; }
  std::uint64_t End() const { return m_end; }
  EWavForm Form() const { return m_form; }
  // A RIFF file whose data is read past what its 32-bit sizes state: wrapped
  // (the size field kept the low 32 bits of the true size) or streamed past
  // 4 GiB. Its header cannot describe it grown.
  bool ReadPast4GiB() const { return m_form == EWavForm::kRiff && m_dataSize > kMaxRiffFileBytes; }
  // Frame and byte figures of 64 bits: the 64-bit forms and a RIFF file read
  // past 4 GiB.
  bool WideFigures() const { return HasDs64(m_form) || ReadPast4GiB(); }
  // Whether the header can describe a file of that many bytes: a RIFF header
  // holds at most kMaxRiffFileBytes.
  bool Holds(std::uint64_t fileBytes) const {
    return HasDs64(m_form) || fileBytes <= kMaxRiffFileBytes || (m_output.active && !m_output.sized);
  }
  // A source's chunks in file order ("fmt " and "data" included).
  const std::vector<SChunk>& Chunks() const { return m_chunks; }
  const char* Name() const;
  bool Written() const { return m_written != 0; }
  bool WriteFailed() const { return m_writeFailed; }
  // Bytes of sample data the header described when the file was last closed
  // (whole frames).
  std::uint64_t DataBytesAtClose() const { return m_closedData; }
  // A source's bext time reference (the frame its first sample stands for);
  // false without a bext chunk of at least 346 bytes that can be read.
  bool TimeReference(std::uint64_t* frames) const;

  // A source read forward only (StreamSource.h).
  bool IsStream() const { return m_stream.handle != 0; }
  bool ReadsStandardInput() const { return m_stream.standardInput; }
  // Whether the length of the sample data is known before they are read: not for
  // an endless stream (its header gives none, or it went on past what it
  // declared).
  bool LengthKnown() const { return !m_stream.endless; }
  // The data size the header states (view mode shows it for a stream).
  std::uint64_t StatedDataSize() const { return IsStream() ? m_stream.stated : m_dataSize; }
  // The handle the sample data are read from: a stream's own, else the file's.
  HFILE ReadHandle() const { return IsStream() ? m_stream.handle : m_handle; }
  // A stream's bytes read ahead, which the copy's next read delivers first; null
  // for a file.
  SReadAhead* ReadAhead() { return IsStream() ? &m_stream.ahead : nullptr; }
  // A stream: reads and drops the frames before frame, then reads that frame
  // ahead, so that the stream is known to reach it; false when the input ends
  // before (FramesDelivered then says how many frames it held). A stream stands
  // there, or past it when it was read further already. A file: true.
  bool ReachStart(std::uint64_t frame);
  // The whole frames a stream has delivered so far (copied, dropped or ahead).
  std::uint64_t FramesDelivered() const;
  // For a stream at the end of the data its header declares: true when the next
  // 8 bytes are no chunk head but more sample data. It is endless from then on,
  // which is said once. False for a file, an endless stream, and a stream whose
  // data end there.
  bool GoesOnPastDeclaredEnd();

  // Standard output as the target (StreamTarget.h).
  bool ToStream() const { return m_output.active; }
  // Whether the target's header, already written, states the length of its data.
  bool PromisesLength() const { return m_output.active && m_output.sized; }
  // A standard-output target: the fades of its open applied to n bytes of whole
  // frames that are written next.
  void FadeOnTheWay(char* bytes, ULONG n);

  // The closing steps without the must-complete section and without flushing
  // standard output: for the interrupt handler only (async-signal-safe).
  void CloseFromSignal();

private:
  class CCloseOnThrow;

  // Opens the file by its name: a source when header is null (mode then does not
  // apply), else the target with that header.
  void OpenAs(const char* name, const CTargetHeader* header, ETargetMode mode, ULONG flags);
  void Begin(const char* name);
  void Finish();
  // Reads the header and the chunk list of the open file (a source, or a target
  // to append to) and checks the format. Throws the messages of a file klipster
  // cannot read.
  void ReadLayout(bool forTarget);
  // The steps of ReadLayout (CWaveLayout.cpp).
  void ReadImage(bool forTarget, SWavHeader& image, EWavForm& form);
  std::uint64_t QueryFileEnd(bool forTarget, bool* known);
  void TakeWalkedLayout(const SWavLayout& layout, EChunkWalk walk, SWavHeader& image);
  void TakeFormatChunk();
  void CheckSampleFormat() const;
  void TakeStreamedSize(bool lengthKnown);
  void TakeStatedSize(const SWavLayout& layout, bool found, const SWavHeader& image);
  // Says that a source is read past what its 32-bit sizes state.
  void SayReadPast4GiB() const;
  void OpenSource(ULONG modeWord);
  // A stream source (StreamSource.cpp): standard input taken (or the stream
  // DosOpen found), a file in memory made the handle, the stream's bytes up to
  // its data copied into it and its layout read there.
  void ReadStream();
  void TakeStreamSize();
  APIRET ReadStream(void* to, ULONG n, ULONG* got);
  void DropStreamTo(std::uint64_t offset);
  // The steps of a standard-output target (StreamTarget.cpp).
  APIRET WriteToStream(const void* data, ULONG n);
  void EndStreamFade(bool rising);
  // Writes n bytes at the file's position, its end, and moves the positions by
  // what reached the file; the code, and the system's error number in *why.
  APIRET PutAtEnd(const void* data, ULONG n, int* why);
  // A failed write's message, with what the target then holds.
  void SayWriteError(APIRET rc, int why) const;
  void OpenTarget(const CTargetHeader& header, ETargetMode mode, ULONG modeWord);
  ULONG OpenOrCreateTarget(const CTargetHeader& header, ETargetMode mode, ULONG modeWord);
  void PrepareAppend();
  void CloseFile();
  // The close's header fix-up of a written target (CWaveClose.cpp).
  void FixSizesAtClose();
  // After a failed write: the part of a frame at the end is cut off.
  void CutToWholeFrames();
  // The file's sizes for its whole frames, written in place without moving the
  // file pointer.
  void WriteFileSizes();
  // The count a copy from start takes: cut to the end of the data. Throws
  // "start out of range" for a start at or past it.
  std::uint64_t CutCount(std::uint64_t start, std::uint64_t count) const;
  // Copies total bytes from offset of this file to the end of target.
  // beyond: for a stream, the bytes the range asks for past its declared end
  // (kNotGiven: to the end of the input), read when it goes on there.
  void CopyBytes(CWave& target, std::uint64_t offset, std::uint64_t total, const SCopySettings& settings,
                 SCopyProgress& progress, SCopyBuffers* buffers, std::uint64_t beyond = 0);
  // The bytes a stream's range asks for past its declared end: count as asked
  // for against the count cut to the declared data.
  std::uint64_t BeyondDeclared(std::uint64_t asked, std::uint64_t cut) const;
  // The lines of view mode about a file's metadata chunks.
  void SayMetadata() const;
  // The copy loop with the reader thread (settings.async).
  void CopyAsync(CCopyRun& run);

  HFILE m_handle = 0;
  SWavHeader m_header;
  SFormatChunk m_format;
  std::uint64_t m_dataOffset = SWavHeader::kSize;
  std::uint64_t m_position = SWavHeader::kSize;
  std::uint64_t m_sampleIndex = 0;
  std::uint64_t m_sampleCount = 0;
  CString m_name;
  ULONG m_written = 0;
  bool m_writeFailed = false;
  std::uint64_t m_end = SWavHeader::kSize;
  std::uint64_t m_dataSize = 0;
  ULONG m_statedData = 0;        // the data chunk's 32-bit size field
  std::uint64_t m_trailing = 0;  // a wrapped file's bytes behind its chunks
  std::uint64_t m_fileEnd = 0;
  EWavForm m_form = EWavForm::kRiff;
  SSizeFields m_sizes;
  std::vector<SChunk> m_chunks;
  std::uint64_t m_closedData = 0;
  SStreamState m_stream;
  SOutputStream m_output;
};
