#include "lib/sort/CSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Record = std::array<unsigned char, 16>;

Record MakeRecord(ULONG key, ULONG serial = 0) {
  Record r{};
  // Big-endian key first, so the bytewise order is the numeric order.
  for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned char>(key >> (24 - 8 * i));
  std::memcpy(r.data() + 4, &serial, sizeof serial);
  return r;
}

ULONG KeyOf(const unsigned char* r) { return (ULONG{r[0]} << 24) | (ULONG{r[1]} << 16) | (ULONG{r[2]} << 8) | r[3]; }

// Orders 16-byte records by their first four bytes only, so that equal keys can
// carry different payloads; the search key is the 4-byte key.
class CKeySort : public CSort {
public:
  explicit CKeySort(ULONG duplicates) : CSort(16, duplicates) {}

protected:
  LONG Compare(const void* key, ULONG, const void* record) override {
    const ULONG a = KeyOf(static_cast<const unsigned char*>(key));
    const ULONG b = KeyOf(static_cast<const unsigned char*>(record));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
};

// Checks the structure: pages non-empty, records ascending within and across pages,
// counts and first-record numbers consistent, buffers sized by the growth rule.
// With keyOnly false the model is sorted and must equal the stored sequence.
void ExpectInvariants(CSort& sort, const std::vector<Record>& model, bool keyOnly) {
  ASSERT_EQ(sort.GetCount(), model.size());
  std::vector<Record> seen;
  for (ULONG p = 0; p < sort.GetPageCount(); ++p) {
    const SSortPage* page = sort.GetPage(p);
    ASSERT_GT(page->used, 0u) << "empty page " << p;
    ASSERT_EQ(page->used % 16, 0u);
    const ULONG wanted = (page->used + 16 + 4095) / 4096 * 4096;
    ASSERT_GE(page->capacity, wanted);
    ASSERT_LE(page->capacity - wanted, 4096u);
    for (ULONG off = 0; off < page->used; off += 16) {
      Record r;
      std::memcpy(r.data(), page->buffer + off, 16);
      seen.push_back(r);
    }
  }
  ASSERT_EQ(seen.size(), model.size());
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (keyOnly) {
      ASSERT_LE(KeyOf(seen[i - 1].data()), KeyOf(seen[i].data())) << "order broken at " << i;
    } else {
      ASSERT_LT(seen[i - 1], seen[i]) << "order broken at " << i;
    }
  }
  if (keyOnly) {
    std::vector<Record> a = seen, b = model;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
  } else {
    ASSERT_EQ(seen, model);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const void* r = sort.GetByNumber(static_cast<ULONG>(i));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(std::memcmp(r, seen[i].data(), 16), 0) << "GetByNumber " << i;
  }
  EXPECT_EQ(sort.GetByNumber(static_cast<ULONG>(seen.size())), nullptr);
}

TEST(CSort, EmptyContainer) {
  CSort sort(16, 0);
  SSortPos pos{7, 7};
  const Record r = MakeRecord(5);
  EXPECT_EQ(sort.Find(r.data(), 16, pos), 0u);
  EXPECT_EQ(pos.page, 0u);
  EXPECT_EQ(pos.slot, 0u);
  EXPECT_EQ(sort.Get(pos), nullptr);
  EXPECT_EQ(sort.GetPageCount(), 0u);
  EXPECT_EQ(sort.FindNumber(r.data(), 16), 0u);
  EXPECT_EQ(sort.TestPages(nullptr), 0u);
  EXPECT_EQ(sort.Remove(r.data(), 16), 0u);
}

TEST(CSort, FullPageSplitsInHalvesAndFillsVacatedBytes) {
  CSort sort(16, 0);
  for (ULONG k = 0; k < 512; ++k) {
    const Record r = MakeRecord(k * 2);
    ASSERT_EQ(sort.Insert(r.data(), 16, r.data()), 1u);
  }
  ASSERT_EQ(sort.GetPageCount(), 1u);
  ASSERT_EQ(sort.GetPage(0)->used, 8192u);

  // The 513th record belongs in the first half: the page splits 256/256 first.
  const Record mid = MakeRecord(101);
  ASSERT_EQ(sort.Insert(mid.data(), 16, mid.data()), 1u);
  ASSERT_EQ(sort.GetPageCount(), 2u);
  const SSortPage* first = sort.GetPage(0);
  EXPECT_EQ(first->used, 257u * 16);
  EXPECT_EQ(sort.GetPage(1)->used, 256u * 16);
  EXPECT_EQ(KeyOf(reinterpret_cast<unsigned char*>(sort.GetPage(1)->buffer)), 512u);
  ASSERT_GE(first->capacity, 8192u);
  for (ULONG off = 257 * 16; off < 8192; ++off)
    ASSERT_EQ(static_cast<unsigned char>(first->buffer[off]), 0xEE) << "offset " << off;
  EXPECT_EQ(sort.GetPage(1)->firstRecord, 256u);
}

TEST(CSort, AscendingInsertsSplitTheLastPage) {
  CSort sort(16, 0);
  std::vector<Record> model;
  for (ULONG k = 0; k < 2000; ++k) {
    model.push_back(MakeRecord(k));
    ASSERT_EQ(sort.Insert(model.back().data(), 16, model.back().data()), 1u);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectInvariants(sort, model, false));
  // Halves left behind: every page but the last holds 256 records.
  for (ULONG p = 0; p + 1 < sort.GetPageCount(); ++p) EXPECT_EQ(sort.GetPage(p)->used, 256u * 16);
  const Record low = MakeRecord(0);
  SSortPos pos;
  EXPECT_EQ(sort.Find(low.data(), 16, pos), 1u);
  EXPECT_EQ(pos.page, 0u);
  EXPECT_EQ(pos.slot, 0u);
  const Record high = MakeRecord(99999);
  EXPECT_EQ(sort.Find(high.data(), 16, pos), 0u);
  EXPECT_EQ(pos.page, sort.GetPageCount() - 1);
  EXPECT_EQ(pos.slot, sort.GetPage(pos.page)->used / 16);
  EXPECT_EQ(sort.FindNumber(high.data(), 16), 2000u);
}

TEST(CSort, PageLimitGrowsWithThePageCount) {
  CSort sort(16, 0);
  ULONG key = 0;
  auto insert = [&] {
    const Record r = MakeRecord(key++);
    ASSERT_EQ(sort.Insert(r.data(), 16, r.data()), 1u);
  };
  while (sort.GetPageCount() < 256) ASSERT_NO_FATAL_FAILURE(insert());
  EXPECT_EQ(sort.GetPageLimit(), 8192u);
  // The next split sees 256 pages: pages now fill up to 16384 bytes (1024 records).
  while (sort.GetPageCount() < 257) ASSERT_NO_FATAL_FAILURE(insert());
  EXPECT_EQ(sort.GetPageLimit(), 16384u);
  while (sort.GetPageCount() < 258) ASSERT_NO_FATAL_FAILURE(insert());
  EXPECT_EQ(sort.GetPage(256)->used, 512u * 16);
  // Removing pages lowers it again.
  while (sort.GetPageCount() > 200) {
    const Record r = MakeRecord(--key);
    ASSERT_EQ(sort.Remove(r.data(), 16), 1u);
  }
  EXPECT_EQ(sort.GetPageLimit(), 8192u);
  const Record probe = MakeRecord(key - 1);
  EXPECT_EQ(sort.FindNumber(probe.data(), 16), key - 1);
}

TEST(CSort, RandomOperationsAgreeWithModel) {
  std::mt19937 rng(4711);
  CSort sort(16, 0);
  std::vector<Record> model;  // kept sorted
  for (int step = 0; step < 6000; ++step) {
    const Record r = MakeRecord(rng() % 3000, 0);
    const auto it = std::lower_bound(model.begin(), model.end(), r);
    const bool present = it != model.end() && *it == r;
    const unsigned op = rng() % 10;
    if (op < 6) {
      const ULONG countBefore = sort.GetCount();
      const ULONG pagesBefore = sort.GetPageCount();
      ASSERT_EQ(sort.Insert(r.data(), 16, r.data()), present ? 0u : 1u);
      if (present) {
        ASSERT_EQ(sort.GetCount(), countBefore);
        ASSERT_EQ(sort.GetPageCount(), pagesBefore);
      } else {
        model.insert(it, r);
      }
    } else if (op < 8) {
      ASSERT_EQ(sort.Remove(r.data(), 16), present ? 1u : 0u);
      if (present) model.erase(it);
    } else {
      SSortPos pos;
      ASSERT_EQ(sort.Find(r.data(), 16, pos), present ? 1u : 0u);
      ASSERT_EQ(sort.FindNumber(r.data(), 16), static_cast<ULONG>(it - model.begin()));
      if (present) {
        ASSERT_EQ(std::memcmp(sort.Get(pos), r.data(), 16), 0);
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectInvariants(sort, model, false)) << "step " << step;
  }
  // Removing everything leaves no pages; the container is usable again.
  while (!model.empty()) {
    ASSERT_EQ(sort.Remove(model.back().data(), 16), 1u);
    model.pop_back();
  }
  EXPECT_EQ(sort.GetPageCount(), 0u);
  const Record r = MakeRecord(1);
  EXPECT_EQ(sort.Insert(r.data(), 16, r.data()), 1u);
  EXPECT_EQ(sort.GetCount(), 1u);
}

TEST(CSort, DuplicatesFindFirstAndLast) {
  std::mt19937 rng(99);
  CKeySort sort(1);
  std::vector<Record> model;
  for (ULONG i = 0; i < 3000; ++i) {
    model.push_back(MakeRecord(rng() % 200, i));
    ASSERT_EQ(sort.Insert(model.back().data(), 4, model.back().data()), 1u);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectInvariants(sort, model, true));
  std::vector<ULONG> keys;
  for (const Record& r : model) keys.push_back(KeyOf(r.data()));
  std::sort(keys.begin(), keys.end());
  for (ULONG key = 0; key < 202; ++key) {
    const Record probe = MakeRecord(key);
    const auto lo = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
    const auto hi = std::upper_bound(keys.begin(), keys.end(), key) - keys.begin();
    ULONG first = 0, last = 0;
    const ULONG foundFirst = sort.FindFirst(probe.data(), 4, first);
    const ULONG foundLast = sort.FindLast(probe.data(), 4, last);
    ASSERT_EQ(foundFirst, lo < hi ? 1u : 0u) << key;
    ASSERT_EQ(foundLast, foundFirst) << key;
    ASSERT_EQ(first, static_cast<ULONG>(lo)) << key;
    if (lo < hi) {
      ASSERT_EQ(last, static_cast<ULONG>(hi - 1)) << key;
    }
  }
}

TEST(CSort, AppendAssignmentAndIteration) {
  std::vector<Record> model;
  for (ULONG k = 0; k < 1500; ++k) model.push_back(MakeRecord(k * 3));
  CSort sort(16, 0);
  sort.Append(model.data(), 700);
  sort.Append(model.data() + 700, 800);
  ASSERT_NO_FATAL_FAILURE(ExpectInvariants(sort, model, false));
  EXPECT_EQ(sort.GetPageCount(), 3u);  // 512 + 512 + 476 records

  CSort copy(4, 1);
  copy = sort;
  EXPECT_EQ(copy.GetRecordSize(), 16u);
  ASSERT_NO_FATAL_FAILURE(ExpectInvariants(copy, model, false));
  EXPECT_NE(copy.GetPage(0)->buffer, sort.GetPage(0)->buffer);
  const Record extra = MakeRecord(1);
  ASSERT_EQ(copy.Insert(extra.data(), 16, extra.data()), 1u);
  EXPECT_EQ(sort.GetCount(), 1500u);

  struct CCounting : CSort {
    CCounting() : CSort(16, 0) {}
    ULONG visited = 0, bytes = 0, tested = 0;
    void VisitPage(char*, ULONG used, void*) override { ++visited, bytes += used; }
    ULONG TestPage(const SSortBuffer*, void* arg) override { return ++tested == *static_cast<ULONG*>(arg); }
  } counting;
  counting.Append(model.data(), 1500);
  counting.ForEachPage(nullptr);
  EXPECT_EQ(counting.visited, 3u);
  EXPECT_EQ(counting.bytes, 1500u * 16);
  ULONG stopAt = 2;  // the index, then the first page
  EXPECT_EQ(counting.TestPages(&stopAt), 1u);
  EXPECT_EQ(counting.tested, 2u);
}

TEST(CSort, FourByteRecordsAndDefaultCompare) {
  CSort sort(4, 0);
  const ULONG values[] = {0x30, 0x10, 0x20, 0x10};
  const ULONG expected[] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sort.Insert(&values[i], 4, &values[i]), expected[i]);
  ASSERT_EQ(sort.GetCount(), 3u);
  // Bytewise order of the stored words.
  std::vector<ULONG> stored;
  for (ULONG i = 0; i < 3; ++i) stored.push_back(*static_cast<ULONG*>(sort.GetByNumber(i)));
  EXPECT_EQ(stored, (std::vector<ULONG>{0x10, 0x20, 0x30}));
}

// An allocator that fails on demand: the exception object is the value 0 and the
// container stays as it was.
class CFailingSort : public CSort {
public:
  CFailingSort() : CSort(16, 0) {}
  ~CFailingSort() override { Clear(); }
  int failAfter = -1;

protected:
  void* Allocate(ULONG size) override {
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) --failAfter;
    return CSort::Allocate(size);
  }
};

TEST(CSort, AllocationFailureThrowsZeroAndKeepsContents) {
  for (int failAfter = 0; failAfter < 4; ++failAfter) {
    CFailingSort sort;
    std::vector<Record> model;
    for (ULONG k = 0; k < 512; ++k) {
      model.push_back(MakeRecord(k));
      sort.Insert(model.back().data(), 16, model.back().data());
    }
    sort.failAfter = failAfter;  // the next insert splits the page
    const Record r = MakeRecord(1000);
    try {
      sort.Insert(r.data(), 16, r.data());
      model.push_back(r);  // enough allocations succeeded
    } catch (ULONG code) {
      EXPECT_EQ(code, 0u);
    }
    sort.failAfter = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectInvariants(sort, model, false)) << "failAfter " << failAfter;
  }
}

// Records of any size whose first four bytes are the big-endian key, with an
// allocator that fails on demand.
class CWideSort : public CSort {
public:
  explicit CWideSort(ULONG recordSize) : CSort(recordSize, 0) {}
  ~CWideSort() override { Clear(); }
  int failAfter = -1;
  int allocations = 0;
  int releases = 0;

  std::vector<unsigned char> Make(ULONG key) const {
    std::vector<unsigned char> r(GetRecordSize(), 0x11);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned char>(key >> (24 - 8 * i));
    return r;
  }
  ULONG InsertKey(ULONG key) {
    const auto r = Make(key);
    return Insert(r.data(), GetRecordSize(), r.data());
  }
  ULONG RemoveKey(ULONG key) {
    const auto r = Make(key);
    return Remove(r.data(), GetRecordSize());
  }

protected:
  void* Allocate(ULONG size) override {
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) --failAfter;
    ++allocations;
    return CSort::Allocate(size);
  }
  void Release(void* block) override {
    ++releases;
    CSort::Release(block);
  }
};

// An unused container allocates nothing; the first record brings the index and page
// 0 (objects and buffers); clearing gives every block back.
TEST(CSort, FirstInsertMakesIndexAndPageClearFreesThem) {
  CWideSort sort(16);
  sort.Clear();
  EXPECT_EQ(sort.allocations + sort.releases, 0);
  ASSERT_EQ(sort.InsertKey(1), 1u);
  EXPECT_EQ(sort.allocations, 4);
  EXPECT_EQ(sort.GetPageCount(), 1u);
  sort.Clear();
  EXPECT_EQ(sort.releases, 4);
  EXPECT_EQ(sort.GetCount(), 0u);
  EXPECT_EQ(sort.GetPageLimit(), CSort::kBasePageSize);
}

// The keys in stored order; every page holds records and whole payloads, and the
// record numbers agree with the pages.
std::vector<ULONG> StoredKeys(CWideSort& sort) {
  std::vector<ULONG> keys;
  const ULONG size = sort.GetRecordSize();
  for (ULONG p = 0; p < sort.GetPageCount(); ++p) {
    const SSortPage* page = sort.GetPage(p);
    EXPECT_GT(page->used, 0u) << "empty page " << p;
    for (ULONG off = 0; off < page->used; off += size) {
      const auto* r = reinterpret_cast<const unsigned char*>(page->buffer + off);
      EXPECT_EQ(std::vector<unsigned char>(r + 4, r + size), std::vector<unsigned char>(size - 4, 0x11));
      EXPECT_EQ(sort.GetByNumber(static_cast<ULONG>(keys.size())), r);
      keys.push_back(KeyOf(r));
    }
  }
  EXPECT_EQ(keys.size(), sort.GetCount());
  return keys;
}

// Large records make the shrinking of a page reallocate: a failure there must not
// lose or duplicate records, neither in a split nor in a removal.
TEST(CSort, FailedShrinkKeepsEveryRecord) {
  for (int failAfter = 0; failAfter < 5; ++failAfter) {
    CWideSort sort(3000);
    for (ULONG k = 0; k < 3; ++k) ASSERT_EQ(sort.InsertKey(k * 10), 1u);
    ASSERT_EQ(sort.GetPageCount(), 1u);
    sort.failAfter = failAfter;  // the fourth record splits the page
    std::vector<ULONG> expected = {0, 10, 20};
    try {
      sort.InsertKey(5);
      expected = {0, 5, 10, 20};
    } catch (ULONG code) {
      EXPECT_EQ(code, 0u);
    }
    sort.failAfter = -1;
    EXPECT_EQ(StoredKeys(sort), expected) << "failAfter " << failAfter;
  }

  CWideSort sort(3000);
  for (ULONG k = 0; k < 3; ++k) ASSERT_EQ(sort.InsertKey(k), 1u);
  sort.failAfter = 0;
  ASSERT_EQ(sort.RemoveKey(0), 1u);
  ASSERT_EQ(sort.RemoveKey(2), 1u);  // would move the last record into a smaller buffer
  EXPECT_EQ(StoredKeys(sort), std::vector<ULONG>{1});
  ASSERT_EQ(sort.RemoveKey(1), 1u);
  EXPECT_EQ(sort.GetPageCount(), 0u);
}

// A first record that cannot be stored leaves no empty page behind.
TEST(CSort, FailedFirstInsertLeavesNoPage) {
  for (int failAfter = 0; failAfter < 4; ++failAfter) {
    CWideSort sort(8000);
    sort.failAfter = failAfter;
    try {
      EXPECT_EQ(sort.InsertKey(1), 1u);
    } catch (ULONG code) {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(sort.GetPageCount(), 0u) << "failAfter " << failAfter;
    }
    sort.failAfter = -1;
    StoredKeys(sort);
    ASSERT_EQ(sort.InsertKey(2), 1u);
  }
}

// Record numbers stay right when records are appended behind pages whose numbers
// are out of date.
TEST(CSort, AppendAfterInsertsKeepsRecordNumbers) {
  CWideSort sort(16);
  for (ULONG k = 0; k < 600; ++k) ASSERT_EQ(sort.InsertKey(k * 2 + 100), 1u);
  for (ULONG k = 0; k < 50; ++k) ASSERT_EQ(sort.InsertKey(k), 1u);  // into page 0
  std::vector<unsigned char> tail;
  for (ULONG k = 0; k < 700; ++k) {
    const auto r = sort.Make(5000 + k);
    tail.insert(tail.end(), r.begin(), r.end());
  }
  sort.Append(tail.data(), 700);
  const std::vector<ULONG> keys = StoredKeys(sort);
  ASSERT_EQ(keys.size(), 1350u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

}  // namespace
