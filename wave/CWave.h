// CWave: one open WAV file, either a source that is read or the target that is
// created, overwritten or appended to. The header image is always the canonical
// 44-byte form; dataOffset is where the sample data really starts in the file.
#pragma once

#include <cstdint>

#include "lib/Mem/CString.h"
#include "platform/file.h"
#include "platform/types.h"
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

  // Opens as Open does; errors are thrown as CString.
  CWave(const char* name, const SWavHeader* format, ULONG mode, ULONG flags);
  ~CWave();
  CWave(const CWave&) = delete;
  CWave& operator=(const CWave&) = delete;

  // format null: open an existing file as a source; its image is the canonical
  // form of its format (the extensible form as the plain tag of its sub-format)
  // and its data size the real one (a streamed file's 0xFFFFFFFF becomes the
  // whole frames up to the end of the file). Otherwise open the target with mode
  // kCreate, kOverwrite or kAppend; a new or replaced target gets the format
  // header with data size 0. flags: kNoCache, kWriteThrough.
  void Open(const char* name, const SWavHeader* format, ULONG mode, ULONG flags);

  // Closes the file; a written target first gets header sizes that describe
  // everything behind the sample start (cut to whole frames). Never throws.
  void Close();

  // Seconds to frames (truncated), bytes to frames (quotient plus remainder).
  ULONG T2S(double seconds) const;
  ULONG B2S(ULONG bytes) const;

  void GetCmpData(SCmpData& out) const;
  // Prints the six information lines of the header, and for a float file a
  // "format      float" line after the sample width.
  void Say() const;

  // Copies count frames (0xFFFFFFFF: to the end) from frame start of this source
  // to the end of target, with copy lines, progress line and used time. Throws
  // "start out of range"; read and write errors are printed, not thrown. Does
  // nothing once an earlier write to target failed.
  void Copy(CWave& target, ULONG start, ULONG count);

  // Fades the first / last n frames of the sample data in place. Never throw;
  // problems are printed.
  void FadeIn(ULONG n);
  void FadeOut(ULONG n);

  // Writes n bytes at the target's end. Then the file's RIFF and data sizes are
  // brought up to date with positioned writes (whole frames, from the file's
  // length; the header image stays as it is), so a run killed at any moment
  // leaves a header that covers what was written. A write that fails part-way
  // first cuts the file back to its last whole frame; its message counts what
  // the target then holds. Returns the code.
  APIRET Write(const void* data, ULONG n);

  HFILE Handle() const { return m_handle; }
  const SWavHeader& Header() const { return m_header; }
  ULONG DataOffset() const { return m_dataOffset; }
  ULONG Position() const { return m_position; }
  ULONG SampleIndex() const { return m_sampleIndex; }
  ULONG SampleCount() const { return m_sampleCount; }
  // A target's length: where its next bytes go (the target is written only at
  // its end).
  std::uint64_t End() const { return m_end; }
  const char* Name() const;
  bool Written() const { return m_written != 0; }
  bool WriteFailed() const { return m_writeFailed; }

  // The closing steps without the must-complete section and without flushing
  // standard output: for the interrupt handler only (async-signal-safe).
  void CloseFromSignal();

private:
  class CCloseOnThrow;

  // Opens the file by its name; the action the system took. Throws "can not open
  // file".
  ULONG OpenFile(ULONG openAction, ULONG modeWord);
  ULONG OpenOrCreateTarget(ULONG mode, ULONG modeWord);
  void OpenSource(ULONG modeWord);
  void OpenTarget(const SWavHeader& format, ULONG mode, ULONG modeWord);
  void CloseFile();
  // After a failed write: the part of a frame at the end is cut off.
  void CutToWholeFrames();
  // The file's RIFF and data sizes for its whole frames, written in place
  // without moving the file pointer.
  void WriteFileSizes();
  // The copy loop with the reader thread (asyncCopy set).
  void CopyAsync(CCopyRun& run);

  HFILE m_handle = 0;
  SWavHeader m_header;
  ULONG m_dataOffset = SWavHeader::kSize;
  ULONG m_position = SWavHeader::kSize;
  ULONG m_sampleIndex = 0;
  ULONG m_sampleCount = 0;
  CString m_name;
  ULONG m_written = 0;
  bool m_writeFailed = false;
  std::uint64_t m_end = SWavHeader::kSize;
};
