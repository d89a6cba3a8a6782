// CMem: the library's growable byte buffer. Grows in units of kGrowthUnit bytes
// (steps of kLargeGrowthStep once past kLargeGrowthFrom bytes), never shrinks, and
// enters itself in the clean-up list of the thread that builds it so a thread that
// ends early still frees it.
#pragma once

#include <cstdint>

#include "platform/types.h"

class CMem {
public:
  // The page rule of the buffer: whole units of 4096 bytes and one unit more; one
  // large step more instead once the whole units pass 1000000 bytes (SetSize
  // always adds one unit). Fixed by the library, whatever page size the machine
  // has.
  static constexpr ULONG kGrowthUnit = 4096;
  static constexpr ULONG kLargeGrowthStep = 409600;
  static constexpr ULONG kLargeGrowthFrom = 1000000;

  CMem();
  CMem(const CMem& other);
  CMem& operator=(const CMem& other);
  ~CMem();

  // Leaves the clean-up list; the destructor then only frees the buffer.
  void Unregister();

  // n new uninitialised bytes at the end; null for n = 0 on an empty object.
  char* AddSize(ULONG n);
  // Appends n bytes; returns the offset at which they now lie.
  ULONG Add(const void* source, ULONG n);
  ULONG Set(const void* source, ULONG n);
  ULONG AddChar(char c);
  ULONG Insert(ULONG position, const void* source, ULONG n);
  ULONG Delete(ULONG position, ULONG n);
  char* SetSize(ULONG n);
  void Clear();
  char* Detach();
  void Attach(char* block, ULONG n);
  ULONG AddUntil(const char* text, const char* delimiters);

  char* GetData() const { return m_data; }
  ULONG GetSize() const { return m_size; }
  ULONG GetCapacity() const { return m_capacity; }
  bool IsEqual(const CMem& other) const;

  // Callback of the clean-up entry: Clear() on the object at data.
  static void ReleaseCallback(ULONG reason, std::uintptr_t data, std::uintptr_t extra);

protected:
  // Reallocates the buffer to the capacity (contents kept). When memory is
  // exhausted the allocator raises its exception and does not come back; a
  // recovery guard may leave by a jump, and the object is then as it was.
  bool Grow(ULONG capacity);
  // Makes room for n bytes at offset by the page rule, the size unchanged.
  bool Reserve(ULONG offset, ULONG n);

  CMem* m_owner;  // the object's own address while it owns the buffer
  ULONG m_capacity;
  char* m_data;
  ULONG m_size;
  ULONG m_registered;  // 1 while listed in the clean-up list
};
