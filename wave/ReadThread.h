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

// What the copying thread tells the reader before it posts go: which buffer to
// fill next and how many bytes of the range are left.
struct SHandOver {
  ULONG next = 0;
  std::uint64_t remaining = 0;
};

// A reader thread that serves one copy after the other from one source (the
// clips of a list), so that a list starts one thread, not one per clip. It
// starts reading the first copy's range at once; between copies it waits for go.
// Made behind the buffers and the hand-over state it uses, so that it is ended
// before they go.
class CServingReader {
public:
  CServingReader(HFILE source, SHandOver& handOver, CRead (&buffers)[2]);
  CServingReader(const CServingReader&) = delete;
  CServingReader& operator=(const CServingReader&) = delete;

  bool Running() const { return m_thread.Running(); }
  bool Serves(HFILE source) const { return m_source == source; }
  HEV Ready() const { return m_events.Ready(); }
  HEV Go() const { return m_events.Go(); }

  // Lets the reader fill buffer 0 of a copy whose range the hand-over state now
  // holds; it posts ready when the buffer is filled. The copy before must have
  // ended with the reader waiting for go (no read under way).
  void StartCopy();

private:
  HFILE m_source;
  bool m_first = true;  // the thread reads the first copy's buffer 0 by itself
  CHandOverEvents m_events;
  CReaderThread m_thread;
};
