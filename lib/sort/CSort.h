// CSort: a sorted container of fixed-size records, kept in pages of bounded size and
// found by binary search, first over the pages, then inside one page. A derived class
// supplies the order (Compare) and may supply its own memory (Allocate/Release).
//
// Allocation failures throw the ULONG value 0; the page being resized keeps its
// buffer. Not thread-safe: a CSort belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "platform/types.h"

class CSort;

// A position: page number and slot in the page. A search that does not find its key
// returns the insertion point (the slot in front of which the key belongs).
struct SSortPos {
  ULONG page;
  ULONG slot;
};

// A buffer of the container. The page index is one (its buffer holds a pointer per
// page); a record page adds the number of records in all pages before it.
struct SSortBuffer {
  ULONG used;      // bytes in use
  ULONG capacity;  // bytes allocated
  CSort* owner;
  char* buffer;
};

struct SSortPage : SSortBuffer {
  ULONG firstRecord;  // records in all pages before it; see CSort::m_firstStale
};

class CSort {
public:
  static constexpr ULONG kBasePageSize = 8192;
  static constexpr ULONG kBufferStep = 4096;
  static constexpr ULONG kBufferHeadroom = 16;
  static constexpr unsigned char kVacatedFill = 0xEE;

  // duplicates 0: Insert refuses a record whose key is present.
  CSort(ULONG recordSize, ULONG duplicates);
  // Frees through Release. A derived class overriding Allocate/Release must call
  // Clear() in its own destructor, while its overrides still exist.
  virtual ~CSort();
  CSort(const CSort&) = delete;
  // Clears, takes over the settings and counts, and copies every page.
  CSort& operator=(const CSort& other);

  // 1 when a record compares equal to the key, else 0; pos is set either way.
  ULONG Find(const void* key, ULONG keyLength, SSortPos& pos);
  // Stores a copy of record (record-size bytes) at the key's place; 0 when the key
  // is present and duplicates are not allowed (nothing changes), else 1.
  ULONG Insert(const void* key, ULONG keyLength, const void* record);
  // Address of the record at pos; null when there are no pages.
  void* Get(SSortPos pos) const;
  // Removes the record equal to the key; 1 when one was removed.
  ULONG Remove(const void* key, ULONG keyLength);
  // Appends count records at the end, unsorted.
  void Append(const void* records, ULONG count);
  // Frees every page and the index; the page limit stays.
  void Clear();

  // Record by overall number (0-based); null when there is no such record.
  void* GetByNumber(ULONG number);
  // Overall number of the key's position (the record or the insertion point).
  ULONG FindNumber(const void* key, ULONG keyLength);
  // First / last of the records equal to the key: 1 when found, with its number;
  // else 0, number = where the key would be inserted.
  ULONG FindFirst(const void* key, ULONG keyLength, ULONG& number);
  ULONG FindLast(const void* key, ULONG keyLength, ULONG& number);

  // Calls VisitPage for every page in order.
  void ForEachPage(void* arg);
  // Calls TestPage with the index, then every page while the result is 0; returns
  // the last result (0 for an empty container).
  ULONG TestPages(void* arg);

  ULONG GetCount() const { return m_recordCount; }
  ULONG GetPageCount() const { return m_pageCount; }
  ULONG GetPageLimit() const { return m_pageLimit; }
  ULONG GetRecordSize() const { return m_recordSize; }
  const SSortPage* GetPage(ULONG page) const;

protected:
  virtual void* Allocate(ULONG size);
  virtual void Release(void* block);
  // Negative, 0 or positive as the key sorts before, equal to or after the record.
  // Default: the key's first record-size bytes against the record, as unsigned bytes.
  virtual LONG Compare(const void* key, ULONG keyLength, const void* record);
  virtual void VisitPage(char* buffer, ULONG used, void* arg);
  virtual ULONG TestPage(const SSortBuffer* page, void* arg);

private:
  SSortPage*& PageAt(ULONG page) const;
  char* RecordAt(const SSortPage* page, ULONG slot) const;
  ULONG RecordsIn(const SSortPage* page) const { return page->used / m_recordSize; }
  template <typename T>
  T* NewObject();
  void SetUsed(SSortBuffer* buffer, ULONG used);
  void Shrink(SSortBuffer* buffer, ULONG used) noexcept;
  void AddPage(ULONG at, ULONG used);
  void FreeBuffer(SSortBuffer* buffer);
  void AdaptPageLimit();
  void InsertPage(ULONG at, SSortPage* page);
  void RemovePage(ULONG at);
  void SplitPage(ULONG page);
  void MarkStale(ULONG page);
  void RefreshNumbers();
  LONG ComparePage(const void* key, ULONG keyLength, ULONG page, int& outcome);
  ULONG LowerBound(const void* key, ULONG keyLength, bool upper);

  SSortBuffer* m_index = nullptr;  // buffer = array of SSortPage*, one per page
  ULONG m_pageLimit = kBasePageSize;
  ULONG m_pageCount = 0;
  ULONG m_recordCount = 0;
  ULONG m_recordSize;
  ULONG m_duplicates;
  // The record numbers of the pages: every page before m_firstStale has the right
  // firstRecord (the records of all pages before it); from m_firstStale on they
  // may be out of date. An insert into page p or a split of it lowers
  // m_firstStale to p + 1 at the most, a removal from p to p (p may have gone);
  // an append gives its new pages their numbers at once. RefreshNumbers, which the
  // record-number operations call first, recounts from the page before
  // m_firstStale to the end and sets m_firstStale to the page count. Page 0
  // always starts at record 0, so a container without pages has 1.
  ULONG m_firstStale = 1;
};
