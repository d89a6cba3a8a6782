#include "lib/Mem/CMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/Malloc/CHeapRegistry.h"
#include "lib/Thread/TgCleanup.h"

namespace {

// The length comes from GetSize(), so NUL bytes count too. Not for an object after Detach(): its
// data is null but its size stays, and the read would run past the empty literal.
std::string Bytes(const CMem& m) { return std::string(m.GetData() ? m.GetData() : "", m.GetSize()); }

TEST(CMem, NewObjectIsEmpty) {
  CMem m;
  EXPECT_EQ(m.GetSize(), 0u);
  EXPECT_EQ(m.GetCapacity(), 0u);
  EXPECT_EQ(m.GetData(), nullptr);
  // Growing by nothing allocates nothing, so the null here is no failure.
  EXPECT_EQ(m.AddSize(0), nullptr);
  EXPECT_EQ(m.GetData(), nullptr);
}

TEST(CMem, AddGrowsByWholePages) {
  CMem m;
  char bytes[4096];
  std::memset(bytes, 'x', sizeof bytes);
  EXPECT_EQ(m.Add(bytes, 1), 0u);
  EXPECT_EQ(m.GetCapacity(), 4096u);
  char* before = m.GetData();
  // Add returns the offset of the new bytes, which is the old size. 1 + 4095 bytes fill the page
  // exactly without a move; the next byte brings the second page.
  EXPECT_EQ(m.Add(bytes, 4095), 1u);
  EXPECT_EQ(m.GetSize(), 4096u);
  EXPECT_EQ(m.GetCapacity(), 4096u);
  EXPECT_EQ(m.GetData(), before);
  EXPECT_EQ(m.AddChar('y'), 4096u);
  EXPECT_EQ(m.GetCapacity(), 8192u);
  EXPECT_EQ(m.GetData()[4096], 'y');
  EXPECT_EQ(m.GetData()[4095], 'x');
}

TEST(CMem, PageRuleFigures) {
  struct Case {
    ULONG size;
    ULONG capacity;
  };
  // A request of exactly one page from an empty object takes two. 1000001 bytes fit into 245 pages
  // (1003520), and one byte more than those 245 pages jumps to 345.
  const Case cases[] = {{1, 4096}, {4096, 8192}, {1000001, 1003520}, {1003521, 1413120}};
  for (const Case& c : cases) {
    CMem m;
    char* p = m.AddSize(c.size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, c.size);  // every reserved byte is writable
    EXPECT_EQ(m.GetCapacity(), c.capacity) << c.size;
    EXPECT_EQ(m.GetSize(), c.size);
  }
}

TEST(CMem, SetSizeGrowsAndNeverShrinks) {
  CMem m;
  char* p = m.SetSize(409600);
  EXPECT_EQ(m.GetCapacity(), 413696u);
  EXPECT_EQ(m.GetSize(), 409600u);
  std::memcpy(p, "0123456789", 10);
  // The smaller size keeps block and capacity, so pointers into the buffer stay valid.
  EXPECT_EQ(m.SetSize(10), p);
  EXPECT_EQ(m.GetCapacity(), 413696u);
  EXPECT_EQ(Bytes(m), "0123456789");
}

TEST(CMem, InsertAndDelete) {
  CMem m;
  m.Set("abc", 3);
  EXPECT_EQ(m.Insert(0, "XY", 2), 2u);
  EXPECT_EQ(Bytes(m), "XYabc");
  EXPECT_EQ(m.Insert(5, "!", 1), 6u);  // at the size: an insertion, offset behind it
  EXPECT_EQ(Bytes(m), "XYabc!");
  EXPECT_EQ(m.Insert(99, "Z", 1), 6u);  // beyond the size: appended, old size returned
  EXPECT_EQ(Bytes(m), "XYabc!Z");

  CMem d;
  d.Set("abc", 3);
  // Delete returns the new size. A position beyond the size changes nothing and returns 0, which
  // is also what emptying the buffer would give.
  EXPECT_EQ(d.Delete(1, 1), 2u);
  EXPECT_EQ(Bytes(d), "ac");
  EXPECT_EQ(d.Delete(5, 1), 0u);
  EXPECT_EQ(Bytes(d), "ac");
  EXPECT_EQ(d.Delete(2, 0), 2u);   // at the size: accepted, nothing removed
  EXPECT_EQ(d.Delete(1, 50), 1u);  // a range past the end stops at the end
  EXPECT_EQ(Bytes(d), "a");
}

TEST(CMem, AddAndInsertOfItsOwnBytes) {
  CMem m;
  m.Set("abcd", 4);
  m.Add(m.GetData(), 4);
  EXPECT_EQ(Bytes(m), "abcdabcd");
  // The source "abc" at offset 4 lies behind the insertion point and is itself shifted by the
  // insertion: "ab" + "abc" + "cdabcd".
  m.Insert(2, m.GetData() + 4, 3);
  EXPECT_EQ(Bytes(m), "ababccdabcd");
  // Source ranges below, across and behind the position, each with a growth.
  struct Case {
    ULONG position, from, n;
    const char* expected;
  };
  // In the second case the source "bcde" straddles position 3: its first two bytes stay and the
  // rest moves up, yet "abc" + "bcde" + "defgh" must come out.
  const Case cases[] = {{6, 1, 3, "abcdefbcdgh"}, {3, 1, 4, "abcbcdedefgh"}, {2, 5, 3, "abfghcdefgh"}};
  for (const Case& c : cases) {
    CMem g;
    g.Set("abcdefgh", 8);
    g.SetSize(4096);  // the whole page in use: the insertion reallocates
    std::memset(g.GetData() + 8, 'z', 4088);
    // The source pointer leads into the block that the growth replaces, so Insert must still get
    // at the old bytes after the move.
    EXPECT_EQ(g.Insert(c.position, g.GetData() + c.from, c.n), c.position + c.n);
    EXPECT_EQ(g.GetCapacity(), 8192u);
    EXPECT_EQ(Bytes(g), c.expected + std::string(4088, 'z')) << c.position << " " << c.from;
  }
}

TEST(CMem, CopiesOwnTheirBytes) {
  CMem a;
  a.Set("hello", 5);
  CMem b(a);
  EXPECT_NE(b.GetData(), a.GetData());
  EXPECT_TRUE(b.IsEqual(a));
  CMem c;
  c.Set("x", 1);
  c = a;
  EXPECT_NE(c.GetData(), a.GetData());
  EXPECT_EQ(Bytes(c), "hello");
  // A copy takes over the capacity as well as the bytes.
  EXPECT_EQ(c.GetCapacity(), a.GetCapacity());
  c = c;  // self-assignment keeps the contents
  EXPECT_EQ(Bytes(c), "hello");
  c.AddChar('!');
  EXPECT_FALSE(c.IsEqual(a));
  CMem empty;
  c = empty;
  EXPECT_EQ(c.GetSize(), 0u);
  // Assigning an empty object leaves no block behind, unlike SetSize() with a smaller size.
  EXPECT_EQ(c.GetData(), nullptr);
}

TEST(CMem, ByteCopyDoesNotClearTheOriginal) {
  CMem a;
  a.Set("data", 4);
  // A plain byte array has no destructor to run for the copy, so the buffer is released once, by
  // a.
  alignas(CMem) unsigned char raw[sizeof(CMem)];
  std::memcpy(raw, static_cast<void*>(&a), sizeof(CMem));
  CMem* copy = reinterpret_cast<CMem*>(raw);
  copy->Clear();  // not its buffer: nothing happens
  EXPECT_EQ(copy->GetData(), a.GetData());
  EXPECT_EQ(copy->GetSize(), 4u);
  EXPECT_EQ(Bytes(a), "data");
}

TEST(CMem, DetachAndAttachMoveTheBuffer) {
  CMem a;
  a.Set("moved", 5);
  // The block now belongs to the caller until Attach() hands it to b. Detach() clears pointer and
  // capacity but not the size, so the 5 is still there for the call.
  char* block = a.Detach();
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetCapacity(), 0u);
  EXPECT_EQ(a.GetSize(), 5u);
  CMem b;
  b.Set("old", 3);
  b.Attach(block, 5);
  EXPECT_EQ(b.GetData(), block);
  // The capacity is the exact length given, not a whole page, so the next byte already forces a
  // growth.
  EXPECT_EQ(b.GetCapacity(), 5u);
  EXPECT_EQ(Bytes(b), "moved");
  b.AddChar('!');  // grows past the attached block
  EXPECT_EQ(Bytes(b), "moved!");
}

TEST(CMem, AddUntil) {
  CMem m;
  EXPECT_EQ(m.AddUntil("name=value", "=:"), 0u);
  EXPECT_EQ(Bytes(m), "name");
  // Without a delimiter the result is 0, the same as for text appended to an empty buffer; the
  // size tells the two apart. With text appended it is the old size, as in the next call.
  EXPECT_EQ(m.AddUntil("xyz", "=:"), 0u);  // no delimiter: nothing appended
  EXPECT_EQ(Bytes(m), "name");
  EXPECT_EQ(m.AddUntil("ab:c", "=:"), 4u);
  EXPECT_EQ(Bytes(m), "nameab");
}

// Unregister takes the object's entry out of the thread's clean-up list and keeps
// the buffer; the destructor then still gives the buffer back to the allocator
// (plain mode: the registry no longer holds it).
TEST(CMem, UnregisteredObjectStillFreesItsBuffer) {
  const ULONG entries = TgQueryCleanupCount();
  CMem* m = new CMem;
  EXPECT_EQ(TgQueryCleanupCount(), entries + 1);
  m->Set("abc", 3);
  const char* block = m->GetData();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(CHeapRegistry::Instance().SizeOf(block), m->GetCapacity());
  m->Unregister();
  EXPECT_EQ(TgQueryCleanupCount(), entries);
  EXPECT_EQ(Bytes(*m), "abc");
  EXPECT_EQ(CHeapRegistry::Instance().SizeOf(block), m->GetCapacity());
  delete m;
  EXPECT_EQ(CHeapRegistry::Instance().SizeOf(block), 0u);
}

}  // namespace
