// CRead: one read buffer of a given size with the count of bytes the last read
// placed in it, and a mutex held while a read fills it.
//
// The bytes of a read start at the same offset within a memory page as the file
// position they come from within its page: copies between the page cache and the
// buffer then run page against page. (A buffer a few bytes ahead of the file's
// page offset makes the kernel's copies fall into 4 KiB address aliasing and
// doubles the cost of a copy.) The buffer holds one page more for that.
#pragma once

#include <cstdint>

#include "lib/Mem/CMem.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/mutex.h"
#include "platform/types.h"
#include "wave/ReadAhead.h"

// Where in a buffer at base the bytes read from file position position start: at
// the position's offset within its page (PLATFORM_PAGE_SIZE), so that both stand
// page against page. Below PLATFORM_PAGE_SIZE; a buffer holds that much more.
ULONG PageMatchedOffset(const void* base, std::uint64_t position);

class CRead : public CMem {
public:
  // A buffer whose reads ask for at most bytes (not 0). Its memory is taken by
  // Allocate or the first read (a copy with one thread never touches its second
  // buffer).
  explicit CRead(ULONG bytes);
  ~CRead();
  CRead(const CRead&) = delete;
  CRead& operator=(const CRead&) = delete;

  // Reads min(its size, remaining) bytes from the file's current position into
  // the buffer while holding the mutex; filled is what was read, 0 after an error
  // (whose code is then in readError, and the system's error number of it in
  // readErrorNumber, so the reason travels with the buffer to another thread).
  void Read(HFILE handle, std::uint64_t remaining);

  // From now on a read asks for whole frames: its size rounded down to a
  // multiple of blockAlign, and at least one frame. (remaining is a multiple of
  // it as well, so only the file's real end can cut a frame.)
  void FitFrames(ULONG blockAlign);
  // Takes the memory the reads need, on the thread that owns the buffer (before
  // another thread reads into it).
  void Allocate();

  // The bytes of the last read.
  char* Bytes();
  // The most one read asks for.
  ULONG ReadSize() const { return m_bytes; }

  // Lets the buffer take the file position from *cursor instead of asking the
  // system before each read, and advance it by what it read. The buffers of one
  // copy share one cursor; their reads of the file follow each other, never at
  // once. The position only places the bytes in the buffer (see above).
  void FollowCursor(std::uint64_t* cursor) { m_cursor = cursor; }

  // Lets the next reads deliver the bytes a forward-only source read ahead
  // first (null: none). The buffers of one copy share them as they share the
  // cursor.
  void TakeAheadFrom(SReadAhead* ahead) { m_ahead = ahead; }

  ULONG filled = 0;
  APIRET readError = NO_ERROR;
  int readErrorNumber = 0;

private:
  // Holds the buffer's mutex (through CSem) around one read.
  void LockedRead(HFILE handle, ULONG n);

  ULONG m_size;       // the size it was made with
  ULONG m_bytes;      // the most one read asks for
  ULONG m_start = 0;  // offset of the last read's bytes in the buffer
  HMTX m_mutex = 0;
  std::uint64_t* m_cursor = nullptr;
  SReadAhead* m_ahead = nullptr;
};
