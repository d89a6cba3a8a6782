// CWave: the close, which gives a written target header sizes that describe its
// whole frames. Async-signal-safe from CloseFile down (raw file calls and text on
// the stack), so the interrupt handler can close a file the interrupted code was
// writing.
#include <cstdio>

#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/SafeText.h"
#include "wave/Settings.h"
#include "wave/WaveReason.h"

void CWave::Close() {
  CTrapFrame tf("CWave::Close");
  if (m_handle == 0) return;
  // The messages below are written directly; what stdio holds goes first. An
  // interrupt waits until the file is closed, then finds nothing left to close.
  std::fflush(stdout);
  CMustComplete section;
  CloseFile();
}

void CWave::CloseFromSignal() { CloseFile(); }

void CWave::CloseFile() {
  if (m_stream.handle != 0) DosClose(m_stream.handle);
  m_stream.handle = 0;
  if (m_handle == 0) return;
  const ULONG blockAlign = m_header.BlockAlign() != 0 ? m_header.BlockAlign() : 1;
  const std::uint64_t held = m_end > m_dataOffset ? m_end - m_dataOffset : 0;
  m_closedData = held - held % blockAlign;
  // Standard output keeps the header it began with.
  if (m_written != 0 && !m_output.active) FixSizesAtClose();
  DosClose(m_handle);
  m_handle = 0;
}

void CWave::FixSizesAtClose() {
  std::uint64_t end = 0;
  APIRET rc = DosSetFilePtr(m_handle, 0, FILE_END, &end);
  if (rc != NO_ERROR) {
    CSafeText()
        .Add("PtrError on Close ")
        .AddUnsigned(rc)
        .Add(" (")
        .Add(FileReason(rc))
        .Add("), ")
        .AddUnsigned(static_cast<ULONG>(end))
        .Add(" ")
        .AddUnsigned(m_header.DataSize())
        .Add("\n")
        .Write();
    reportedErrors.fetch_add(1);
    return;
  }
  // A part of a frame at the end (a write that failed half-way) is cut, so the
  // data stays whole frames and a later append stays aligned.
  const ULONG blockAlign = m_header.BlockAlign();
  if (blockAlign != 0 && end > m_dataOffset) {
    const std::uint64_t partial = (end - m_dataOffset) % blockAlign;
    if (partial != 0 && DosSetFileSize(m_handle, end - partial) == NO_ERROR) end -= partial;
  }
  const SSizeValues sizes = SizeValuesFor(m_sizes, end, blockAlign);
  m_closedData = sizes.data;
  if (m_sizes.canonical) {
    // The image in memory takes the sizes the file gets.
    m_header.SetDataSize(static_cast<ULONG>(sizes.data));
    m_header.SetRiffSize(static_cast<ULONG>(sizes.riff));
  }
  // The last buffer's write may have left them as they must be.
  if (m_sizes.written == sizes.data) return;
  rc = WriteSizeFields(m_handle, m_sizes, m_header, end, blockAlign);
  if (rc == NO_ERROR) return;
  // The end the header promised before the close.
  const std::uint64_t promised = m_dataSize + m_dataOffset;
  CSafeText()
      .Add("WriteError on close file ")
      .Add(Name())
      .Add(" ")
      .AddUnsigned(rc)
      .Add(" (")
      .Add(FileReason(rc))
      .Add("), ")
      .AddUnsigned(end)
      .Add(" ")
      .AddUnsigned(promised)
      .Add(" ")
      .AddSigned(static_cast<long>(end - promised))
      .Add(" ")
      .AddUnsigned(m_dataOffset)
      .Add("\n")
      .Write();
  reportedErrors.fetch_add(1);
}
