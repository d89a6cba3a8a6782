// The reader thread of the asynchronous copy, and the two events with which it
// and the copying thread hand the two read buffers back and forth.
//
// The reader fills buffers[*next] with min(bufferSize, *remaining) bytes, resets
// go, posts ready and waits for go, forever; the copying thread ends it from
// outside. next and remaining are written only by the copying thread before it
// posts go, and read by the reader after go let it pass.
#pragma once

#include <cstdint>

#include "platform/event.h"
#include "platform/file.h"
#include "platform/types.h"
#include "wave/CRead.h"

// The thread function. Arguments: the source file handle, the address of next
// (ULONG, 0 or 1), the address of remaining (std::uint64_t bytes), the address of the
// array of two CRead buffers, the ready event and the go event.
void ReadThread(std::uintptr_t sourceHandle, std::uintptr_t next, std::uintptr_t remaining, std::uintptr_t buffers,
                std::uintptr_t ready, std::uintptr_t go);

// The two events of one asynchronous copy: ready created reset, go created posted
// (both unnamed, private, manual reset); closed when the object goes, which must
// be after the reader has gone.
class CHandOverEvents {
public:
  CHandOverEvents();
  ~CHandOverEvents();
  CHandOverEvents(const CHandOverEvents&) = delete;
  CHandOverEvents& operator=(const CHandOverEvents&) = delete;

  bool Valid() const { return m_ready != 0 && m_go != 0; }
  HEV Ready() const { return m_ready; }
  HEV Go() const { return m_go; }

private:
  HEV m_ready = 0;
  HEV m_go = 0;
};

// The running reader: started by the constructor, ended and waited for without
// limit by the destructor, so nothing it uses can go before it has gone.
class CReaderThread {
public:
  static constexpr ULONG kStackSize = 16384;

  CReaderThread(HFILE source, ULONG& next, std::uint64_t& remaining, CRead (&buffers)[2],
                const CHandOverEvents& events);
  ~CReaderThread();
  CReaderThread(const CReaderThread&) = delete;
  CReaderThread& operator=(const CReaderThread&) = delete;

  // False when the thread could not be started.
  bool Running() const { return m_thread != 0; }

private:
  ULONG m_tid = 0;     // cleared by the thread library when the reader ends
  ULONG m_thread = 0;  // the number it was started with
};
