// CWave: one open WAV file, either a source that is read or the target that is
// created, overwritten or appended to. The header image is always the canonical
// 44-byte form of the file's format; dataOffset is where the sample data really
// starts in the file. Positions, sizes and frame counts of sample data are 64-bit:
// a RIFF file holds at most 4 GiB, an RF64 or BW64 file more.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "platform/types.h"
#include "wave/ChunkWalk.h"
#include "wave/SizeFields.h"
#include "wave/TargetHeader.h"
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

// Writes the time as hh:mm:ss.fff (whole days dropped) into out, which holds at
// least 32 bytes. A fraction that rounds to 1.000 counts as one more second.
void FormatTime(char* out, double seconds);

class CWave {
public:
  // Target open modes.
  static constexpr ULONG kCreate = 0;
  static constexpr ULONG kOverwrite = 1;
  static constexpr ULONG kAppend = 2;
  // Open flags.
  static constexpr ULONG kNoCache = 1;
  static constexpr ULONG kWriteThrough = 2;
  // Frame counts and positions a copy takes: "to the end of the source".
  static constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

  // Opens as Open does; errors are thrown as CString.
  CWave(const char* name, const SWavHeader* format, ULONG mode, ULONG flags);
  // Opens a target whose new or replaced form is the given header (RF64, carried
  // chunks); an appended target keeps its own header.
  CWave(const char* name, const CTargetHeader& header, ULONG mode, ULONG flags);
  ~CWave();
  CWave(const CWave&) = delete;
  CWave& operator=(const CWave&) = delete;

  // format null: open an existing file as a source; its image is the canonical
  // form of its format (the extensible form as the plain tag of its sub-format)
  // and its data size the real one (a streamed file's data run to the end of the
  // file, in whole frames). Otherwise open the target with mode kCreate,
  // kOverwrite or kAppend; a new or replaced target gets the format header with
  // data size 0. flags: kNoCache, kWriteThrough.
  void Open(const char* name, const SWavHeader* format, ULONG mode, ULONG flags);
  void Open(const char* name, const CTargetHeader& header, ULONG mode, ULONG flags);

  // Closes the file; a written target first gets header sizes that describe
  // everything behind the sample start (cut to whole frames). Never throws.
  void Close();

  // Seconds to frames (truncated toward zero), bytes to frames (quotient plus
  // remainder).
  std::uint64_t T2S(double seconds) const;
  std::uint64_t B2S(std::uint64_t bytes) const;

  void GetCmpData(SCmpData& out) const;
  // Prints the six information lines of the header, for a float file a
  // "format      float" line after the sample width, and for an RF64 or BW64
  // file a "container" line at the end.
  void Say() const;

  // Copies count frames (kToTheEnd: to the end) from frame start of this source
  // to the end of target, with copy lines, progress line and used time. Throws
  // "start out of range"; read and write errors are printed, not thrown. Does
  // nothing once an earlier write to target failed.
  void Copy(CWave& target, std::uint64_t start, std::uint64_t count);

  // The same copy without the copy lines and the used time, its progress counted
  // in progress (one line over a whole list of copies), through the given
  // buffers (null: buffers of its own).
  void CopyPart(CWave& target, std::uint64_t start, std::uint64_t count, SCopyProgress& progress,
                SCopyBuffers* buffers = nullptr);

  // Fades the first / last n frames of the sample data in place. Never throw;
  // problems are printed.
  void FadeIn(std::uint64_t n);
  void FadeOut(std::uint64_t n);

  // Writes n bytes at the target's end. Then the file's sizes are brought up to
  // date in place (whole frames, from the file's length; the header image stays
  // as it is), so a run killed at any moment leaves a header that covers what was
  // written. A write that fails part-way first cuts the file back to its last
  // whole frame; its message counts what the target then holds. Returns the code.
  APIRET Write(const void* data, ULONG n);

  HFILE Handle() const { return m_handle; }
  const SWavHeader& Header() const { return m_header; }
  std::uint64_t DataOffset() const { return m_dataOffset; }
  std::uint64_t Position() const { return m_position; }
  std::uint64_t SampleIndex() const { return m_sampleIndex; }
  std::uint64_t SampleCount() const { return m_sampleCount; }
  // Bytes of sample data the header states (a streamed file's: to its end).
  std::uint64_t DataSize() const { return m_dataSize; }
  // The file's length when it was opened, and for a target where its next bytes
  // go (the target is written only at its end).
  std::uint64_t FileEnd() const { return m_fileEnd; }
  std::uint64_t End() const { return m_end; }
  EWavForm Form() const { return m_form; }
  // Whether the header can describe a file of that many bytes: a RIFF header
  // holds at most 4 GiB - 1.
  bool Holds(std::uint64_t fileBytes) const { return HasDs64(m_form) || fileBytes <= 0xFFFFFFFFu; }
  // A source's chunks in file order ("fmt " and "data" included).
  const std::vector<SChunk>& Chunks() const { return m_chunks; }
  const char* Name() const;
  bool Written() const { return m_written != 0; }
  bool WriteFailed() const { return m_writeFailed; }

  // The closing steps without the must-complete section and without flushing
  // standard output: for the interrupt handler only (async-signal-safe).
  void CloseFromSignal();

private:
  class CCloseOnThrow;

  void Begin(const char* name);
  void Finish();
  // Opens the file by its name; the action the system took. Throws "can not open
  // file".
  ULONG OpenFile(ULONG openAction, ULONG modeWord);
  // Reads the header and the chunk list of the open file (a source, or a target
  // to append to) and checks the format. Throws the messages of a file klipster
  // cannot read.
  void ReadLayout(bool forTarget);
  void OpenSource(ULONG modeWord);
  void OpenTarget(const CTargetHeader& header, ULONG mode, ULONG modeWord);
  ULONG OpenOrCreateTarget(const CTargetHeader& header, ULONG mode, ULONG modeWord);
  void CloseFile();
  // After a failed write: the part of a frame at the end is cut off.
  void CutToWholeFrames();
  // The file's sizes for its whole frames, written in place without moving the
  // file pointer.
  void WriteFileSizes();
  // The count a copy from start takes: cut to the end of the data. Throws
  // "start out of range" for a start at or past it.
  std::uint64_t CutCount(std::uint64_t start, std::uint64_t count) const;
  // Copies total bytes from offset of this file to the end of target.
  void CopyBytes(CWave& target, std::uint64_t offset, std::uint64_t total, SCopyProgress& progress,
                 SCopyBuffers* buffers);
  // The lines of view mode about a file's metadata chunks.
  void SayMetadata() const;
  // The copy loop with the reader thread (asyncCopy set).
  void CopyAsync(CCopyRun& run);

  HFILE m_handle = 0;
  SWavHeader m_header;
  std::uint64_t m_dataOffset = SWavHeader::kSize;
  std::uint64_t m_position = SWavHeader::kSize;
  std::uint64_t m_sampleIndex = 0;
  std::uint64_t m_sampleCount = 0;
  CString m_name;
  ULONG m_written = 0;
  bool m_writeFailed = false;
  std::uint64_t m_end = SWavHeader::kSize;
  std::uint64_t m_dataSize = 0;
  std::uint64_t m_fileEnd = 0;
  EWavForm m_form = EWavForm::kRiff;
  SSizeFields m_sizes;
  std::vector<SChunk> m_chunks;
};
