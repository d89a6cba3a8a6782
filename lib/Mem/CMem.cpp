#include "lib/Mem/CMem.h"

#include <algorithm>
#include <cstring>

#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgOutOfMemory.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Thread/TgCleanup.h"
#include "lib/Trap/CTrapFrame.h"

namespace {

constexpr ULONG kMaxSize = 0xFFFFFFFFu;

// A size that 32 bits cannot hold is reported as the allocator reports exhausted
// memory; nothing is written past the buffer.
[[noreturn]] void RaiseSizeOverflow() { TgRaiseOutOfMemory({}); }

// Capacity for a required size after the page rule (CMem.h).
ULONG PageRuleCapacity(ULONG required) {
  ULONG capacity = required & ~(CMem::kGrowthUnit - 1);
  ULONG step = capacity > CMem::kLargeGrowthFrom ? CMem::kLargeGrowthStep : CMem::kGrowthUnit;
  if (capacity > kMaxSize - step) RaiseSizeOverflow();
  return capacity + step;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

CMem::CMem() : m_owner(this), m_capacity(0), m_data(nullptr), m_size(0), m_registered(0) {
  CMustComplete section;
  TgAddCleanup(&CMem::ReleaseCallback, Address(this), 0);
  m_registered = 1;
}

CMem::CMem(const CMem& other) : CMem() { Add(other.m_data, other.m_size); }

CMem& CMem::operator=(const CMem& other) {
  if (&other == this) return *this;
  // The new block first: a growth that fails leaves the old contents.
  char* block = nullptr;
  if (other.m_capacity != 0) {
    block = static_cast<char*>(TgMalloc(nullptr, other.m_capacity));
    if (block != nullptr && other.m_size != 0) std::memcpy(block, other.m_data, other.m_size);
  }
  Clear();
  // The new block belongs to this object, also when it was a byte copy before.
  m_owner = this;
  m_data = block;
  m_capacity = block ? other.m_capacity : 0;
  m_size = block ? other.m_size : 0;
  return *this;
}

CMem::~CMem() {
  if (m_registered == 1) {
    CMustComplete section;
    TgRemoveCleanup(&CMem::ReleaseCallback, Address(this), 0);
    m_registered = 0;
    TgFree(&m_data);
  } else {
    TgFree(&m_data);
  }
}

void CMem::Unregister() {
  CMustComplete section;
  if (m_registered == 1) TgRemoveCleanup(&CMem::ReleaseCallback, Address(this), 0);
  m_registered = 0;
}

bool CMem::Grow(ULONG capacity) {
  // A failed reallocation keeps the old block, which is still the object's.
  char* grown = static_cast<char*>(TgMalloc(m_data, capacity));
  if (grown == nullptr) return false;
  m_data = grown;
  m_capacity = capacity;
  return true;
}

bool CMem::Reserve(ULONG offset, ULONG n) {
  if (n > kMaxSize - offset) RaiseSizeOverflow();
  const ULONG required = offset + n;
  return required <= m_capacity || Grow(PageRuleCapacity(required));
}

char* CMem::AddSize(ULONG n) {
  CTrapFrame tf("CMem::AddSize");
  ULONG oldSize = m_size;
  // The size changes only after the buffer holds it, so a failed growth leaves a
  // consistent object.
  if (!Reserve(oldSize, n)) return nullptr;
  m_size = oldSize + n;
  if (m_data == nullptr) return nullptr;
  return m_data + oldSize;
}

ULONG CMem::Add(const void* source, ULONG n) {
  CTrapFrame tf("CMem::Add( PSZ, ULONG )");
  ULONG oldSize = m_size;
  // Bytes of this very buffer may move when it grows: copy them by offset.
  const char* src = static_cast<const char*>(source);
  bool inside = m_data != nullptr && src >= m_data && src < m_data + m_capacity;
  std::size_t offset = inside ? static_cast<std::size_t>(src - m_data) : 0;
  char* target = AddSize(n);
  if (n != 0 && target != nullptr && src != nullptr) {
    std::memmove(target, inside ? m_data + offset : src, n);
  }
  return oldSize;
}

ULONG CMem::Set(const void* source, ULONG n) {
  Clear();
  return Add(source, n);
}

ULONG CMem::AddChar(char c) { return Add(&c, 1); }

ULONG CMem::Insert(ULONG position, const void* source, ULONG n) {
  CTrapFrame tf("CMem::Insert");
  if (position > m_size) return Add(source, n);
  if (n == 0) return position;
  const char* src = static_cast<const char*>(source);
  const ULONG oldSize = m_size;
  // Bytes of this buffer itself are found again by their offset once it has grown
  // and its tail has moved. Nothing is allocated beside the growth, so a growth
  // that fails changes nothing.
  const bool inside = m_data != nullptr && src != nullptr && src >= m_data && src < m_data + m_capacity;
  const ULONG from = inside ? static_cast<ULONG>(src - m_data) : 0;
  if (AddSize(n) == nullptr) return position;
  std::memmove(m_data + position + n, m_data + position, oldSize - position);
  if (inside) {
    // Source bytes below the position stayed where they were; those from the
    // position on moved up by n. Bytes past the old size are not copied.
    const ULONG below = from < position ? std::min(n, position - from) : 0;
    std::memmove(m_data + position, m_data + from, below);
    const ULONG movedFrom = from + below;
    const ULONG rest = std::min(n - below, oldSize > movedFrom ? oldSize - movedFrom : 0);
    std::memmove(m_data + position + below, m_data + movedFrom + n, rest);
  } else if (src != nullptr) {
    std::memcpy(m_data + position, src, n);
  }
  return position + n;
}

ULONG CMem::Delete(ULONG position, ULONG n) {
  CTrapFrame tf("CMem::Delete");
  if (position > m_size) return 0;
  // A range that runs past the end is cut at the end.
  if (n > m_size - position) n = m_size - position;
  ULONG behind = m_size - position - n;
  if (behind != 0) std::memmove(m_data + position, m_data + position + n, behind);
  m_size -= n;
  return m_size;
}

char* CMem::SetSize(ULONG n) {
  if (n > m_capacity) {
    ULONG capacity = n & ~(kGrowthUnit - 1);
    if (capacity > kMaxSize - kGrowthUnit) RaiseSizeOverflow();
    if (!Grow(capacity + kGrowthUnit)) return m_data;
  }
  m_size = n;
  return m_data;
}

void CMem::Clear() {
  if (m_owner != this) return;
  TgFree(&m_data);
  m_capacity = 0;
  m_size = 0;
}

char* CMem::Detach() {
  char* block = m_data;
  m_data = nullptr;
  m_capacity = 0;
  return block;
}

void CMem::Attach(char* block, ULONG n) {
  if (m_owner == this) TgFree(&m_data);
  m_owner = this;
  m_data = block;
  m_capacity = block ? n : 0;
  m_size = block ? n : 0;
}

bool CMem::IsEqual(const CMem& other) const {
  if (m_size != other.m_size) return false;
  if (m_size == 0) return true;
  return std::memcmp(m_data, other.m_data, m_size) == 0;
}

ULONG CMem::AddUntil(const char* text, const char* delimiters) {
  if (text == nullptr || delimiters == nullptr) return 0;
  const char* stop = std::strpbrk(text, delimiters);
  if (stop == nullptr) return 0;
  return Add(text, static_cast<ULONG>(stop - text));
}

void CMem::ReleaseCallback(ULONG, std::uintptr_t data, std::uintptr_t) { reinterpret_cast<CMem*>(data)->Clear(); }
