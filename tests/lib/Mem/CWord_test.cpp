/*
 * Checks a list of byte keys with optional payloads, kept in order of addition when constructed
 * with 1 and sorted by default. Add returns the position an entry took, and entries are read back
 * by pointer and length, so NUL and high bytes count as data. In a sorted list Find leaves the
 * position of the hit, or the insertion point of a missing key, in GetLastPosition, which the
 * deletion test passes straight to Delete. The remaining cases cover compaction of the byte pool,
 * copying and the length limits.
 */
#include "lib/Mem/CWord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/Mem/CString.h"

namespace {

// The length is passed along because a key may contain NUL bytes. The index must be below
// GetCount(), since GetAt gives a null pointer past the end.
std::string KeyAt(const CWord& w, ULONG i) { return std::string(w.GetAt(i), w.GetKeyLength(i)); }

std::vector<std::string> Keys(const CWord& w) {
  std::vector<std::string> keys;
  for (ULONG i = 0; i < w.GetCount(); ++i) keys.push_back(KeyAt(w, i));
  return keys;
}

ULONG AddKey(CWord& w, const std::string& key) { return w.Add(key.data(), static_cast<ULONG>(key.size())); }

TEST(CWord, AppendModeKeepsTheOrderOfAddition) {
  CWord w(1);
  EXPECT_EQ(AddKey(w, "c"), 0u);
  EXPECT_EQ(AddKey(w, "a"), 1u);
  EXPECT_EQ(AddKey(w, "b"), 2u);
  EXPECT_EQ(Keys(w), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(w.GetAt(3), nullptr);
  EXPECT_EQ(w.GetKeyLength(3), 0u);
  // no search in append mode: the result is the count, the last position stays
  EXPECT_TRUE(w.Find("zzz", 3));
  EXPECT_EQ(w.GetLastPosition(), 0u);
  EXPECT_EQ(w.FindInsertPos("a", 1), 3u);
}

// The pattern i * 7, cut to 8 bits, is 0 at i = 0 and again at i = 256, so storage that stopped at
// a NUL would lose bytes. Reading the first record after adding the second shows that it survived.
TEST(CWord, RecordReadsBackByteForByte) {
  CWord w(1);
  unsigned char record[308];
  for (std::size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<unsigned char>(i * 7);
  w.Add(record, sizeof record, 0);
  unsigned char second[308] = {1, 2, 3};
  w.Add(second, sizeof second, 0);
  ASSERT_EQ(w.GetKeyLength(0), 308u);
  EXPECT_EQ(std::memcmp(w.GetAt(0), record, sizeof record), 0);
  EXPECT_EQ(std::memcmp(w.GetAt(1), second, sizeof second), 0);
}

TEST(CWord, SortedInsertion) {
  CWord w;
  EXPECT_EQ(AddKey(w, "3"), 0u);
  EXPECT_EQ(AddKey(w, "1"), 0u);
  EXPECT_EQ(AddKey(w, "2"), 1u);
  EXPECT_EQ(Keys(w), (std::vector<std::string>{"1", "2", "3"}));
}

// With a signed char, 0xE4 would be negative and sort before "a". The empty key is a prefix of
// every other key and therefore comes first.
TEST(CWord, OrderIsUnsignedBytesWithPrefixFirst) {
  CWord w;
  for (const char* k : {"\xE4", "ab", "z", "a", "abc", ""}) AddKey(w, k);
  EXPECT_EQ(Keys(w), (std::vector<std::string>{"", "a", "ab", "abc", "z", "\xE4"}));
}

// The fixed seed makes a failure repeatable. Only 5 keys of length 1 exist while about a quarter
// of the 400 draws have that length, so duplicates are exercised as well.
TEST(CWord, FindAndInsertPositionAgreeWithASortedModel) {
  std::mt19937 random(7);
  CWord w;
  std::vector<std::string> model;
  for (int i = 0; i < 400; ++i) {
    std::string key(1 + random() % 4, ' ');
    for (char& c : key) c = static_cast<char>('a' + random() % 5);
    auto at = std::lower_bound(model.begin(), model.end(), key);
    bool present = at != model.end() && *at == key;
    ASSERT_EQ(w.Find(key.data(), static_cast<ULONG>(key.size())), present) << key;
    if (!present) {
      // Checked for missing keys only: among equal keys Find may stop at any of them, whereas the
      // insertion point of a missing key is unique.
      EXPECT_EQ(w.GetLastPosition(), static_cast<ULONG>(at - model.begin())) << key;
    }
    ULONG pos = AddKey(w, key);
    ASSERT_EQ(KeyAt(w, pos), key);
    // Equal strings are interchangeable, so the model stays comparable wherever the list put its
    // duplicate. The insertion invalidates the iterator, which is why it comes last.
    model.insert(at, key);
  }
  EXPECT_EQ(Keys(w), model);
}

TEST(CWord, FindOnEmptyAndMissingKeys) {
  CWord w;
  EXPECT_FALSE(w.Find("x", 1));
  EXPECT_EQ(w.GetLastPosition(), 0u);
  AddKey(w, "b");
  AddKey(w, "d");
  EXPECT_FALSE(w.Find("c", 1));
  EXPECT_EQ(w.GetLastPosition(), 1u);
  EXPECT_FALSE(w.Find("e", 1));
  EXPECT_EQ(w.GetLastPosition(), 2u);
  EXPECT_TRUE(w.Find("d", 1));
  EXPECT_EQ(w.GetLastPosition(), 1u);
}

// The sign is that of the given key against the stored one: "abb" is below "abc". Differing
// lengths give 1 even for "ab", which sorts first, so that result means "not equal" and not
// "greater".
TEST(CWord, CompareAt) {
  CWord w;
  AddKey(w, "abc");
  EXPECT_EQ(w.CompareAt("abc", 3, 0), 0);
  EXPECT_EQ(w.CompareAt("ab", 2, 0), 1);   // other length
  EXPECT_EQ(w.CompareAt("abc", 3, 1), 1);  // no such entry
  EXPECT_LT(w.CompareAt("abb", 3, 0), 0);
}

// Key and payload are read from one buffer, the payload directly behind the key: 3 + 7 bytes here,
// 3 + 5 in the next call.
TEST(CWord, PayloadFollowsTheKeyAndIsNotCompared) {
  CWord w;
  w.Add("keyPAYLOAD", 3, 7);
  w.Add("keyother", 3, 5);  // an equal key goes before the equal entry found
  EXPECT_EQ(w.GetCount(), 2u);
  EXPECT_EQ(std::string(w.GetAt(0), 8), "keyother");
  EXPECT_EQ(std::string(w.GetAt(1), 10), "keyPAYLOAD");
  EXPECT_EQ(w.GetPayloadLength(1), 7u);
  EXPECT_TRUE(w.Find("key", 3));
}

TEST(CWord, CompareModesAndLimit) {
  CWord numbers;
  // Mode 4 compares the keys as signed 32-bit integers. Compared as bytes on a little-endian
  // machine, the order would be 0, 5, 100000, -3.
  numbers.SetCompareMode(4);
  for (std::int32_t v : {5, -3, 100000, 0}) numbers.Add(&v, 4);
  std::vector<std::int32_t> order;
  for (ULONG i = 0; i < numbers.GetCount(); ++i) {
    std::int32_t v;
    // Copied out because an entry's address in the pool need not be aligned for an integer.
    std::memcpy(&v, numbers.GetAt(i), 4);
    order.push_back(v);
  }
  EXPECT_EQ(order, (std::vector<std::int32_t>{-3, 0, 5, 100000}));

  CWord limited;
  limited.SetCompareLimit(2);
  AddKey(limited, "abX");
  EXPECT_FALSE(limited.Find("ab", 2));  // same first two bytes, shorter
  EXPECT_TRUE(limited.Find("abY", 3));  // the third byte is not compared: lengths decide
  AddKey(limited, "abZZ");
  EXPECT_TRUE(limited.Find("abQQ", 4));
}

TEST(CWord, DeleteAndCompactKeepLiveBytes) {
  // Keys with payloads behind them, in a sorted list: compaction must carry both.
  struct Entry {
    std::string key, payload;
  };
  const Entry entries[] = {
      {"one", "1111"}, {"two", ""}, {"three", "333"}, {"four", std::string("4\0\xFF", 3)}, {"five", "55"}};
  CWord w;
  for (const Entry& e : entries) {
    const std::string bytes = e.key + e.payload;
    w.Add(bytes.data(), static_cast<ULONG>(e.key.size()), static_cast<ULONG>(e.payload.size()));
  }
  auto bytesAt = [&](ULONG i) { return std::string(w.GetAt(i), w.GetKeyLength(i) + w.GetPayloadLength(i)); };
  // An index past the end deletes nothing; the result is the number of entries left.
  EXPECT_EQ(w.Delete(9), 5u);
  ASSERT_TRUE(w.Find("one", 3));
  EXPECT_EQ(w.Delete(w.GetLastPosition()), 4u);
  ASSERT_TRUE(w.Find("three", 5));
  EXPECT_EQ(w.Delete(w.GetLastPosition()), 3u);
  EXPECT_EQ(w.GetDeletedBytes(), 8u);     // key lengths only
  // The five entries take 7 + 3 + 8 + 7 + 6 = 31 bytes; the deleted count of 8 is "one" plus
  // "three" without their payloads.
  EXPECT_EQ(w.GetPool().GetSize(), 31u);  // deleted bytes stay until compaction
  std::vector<std::string> before;
  for (ULONG i = 0; i < w.GetCount(); ++i) before.push_back(bytesAt(i));
  EXPECT_EQ(before, (std::vector<std::string>{std::string("five55"), std::string("four4\0\xFF", 7), "two"}));
  w.Compact();
  EXPECT_EQ(w.GetDeletedBytes(), 0u);
  EXPECT_EQ(w.GetPool().GetSize(), 16u);
  EXPECT_EQ(w.GetPool().GetCapacity(), 16u);
  // Compaction lays the pool out in list order, not in order of addition, where "two" came first.
  // The live entries need 6 + 7 + 3 = 16 bytes.
  EXPECT_EQ(std::string(w.GetPool().GetData(), 16), std::string("five55four4\0\xFFtwo", 16));
  for (ULONG i = 0; i < w.GetCount(); ++i) EXPECT_EQ(bytesAt(i), before[i]) << i;
  // The pool is exactly full after compaction, so this addition has to enlarge it while the other
  // entries stay readable.
  AddKey(w, "a");
  EXPECT_EQ(Keys(w), (std::vector<std::string>{"a", "five", "four", "two"}));
  EXPECT_EQ(bytesAt(2), before[1]);
}

// Removing the last entry releases the pool and resets the deleted bytes to 0 instead of counting
// the 4 of "only".
TEST(CWord, DeletingTheLastEntryKeepsTheSettings) {
  CWord w(1);
  AddKey(w, "only");
  EXPECT_EQ(w.Delete(0), 0u);
  EXPECT_EQ(w.GetPool().GetData(), nullptr);
  EXPECT_EQ(w.GetDeletedBytes(), 0u);
  AddKey(w, "b");
  AddKey(w, "a");
  EXPECT_EQ(Keys(w), (std::vector<std::string>{"b", "a"}));  // still append mode
}

TEST(CWord, CopiesAreIndependent) {
  CWord a;
  AddKey(a, "x");
  AddKey(a, "y");
  CWord b(a);
  CWord c(1);
  c = a;
  AddKey(a, "w");
  EXPECT_EQ(Keys(b), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"x", "y"}));
  AddKey(c, "a");  // the copy took the sorted mode
  EXPECT_EQ(KeyAt(c, 0), "a");
  // Self-assignment must not release the entries before copying them; "a", "x" and "y" remain.
  c = c;
  EXPECT_EQ(c.GetCount(), 3u);
}

// Key and payload are each limited to 65535 bytes. A refused entry leaves the count unchanged, and
// a key of exactly the limit is accepted.
TEST(CWord, OverlongEntriesAreRefused) {
  CWord w;
  std::string big(70000, 'k');
  EXPECT_THROW(w.Add(big.data(), 65536, 0), CString);
  EXPECT_THROW(w.Add(big.data(), 1, 65536), CString);
  EXPECT_EQ(w.GetCount(), 0u);
  EXPECT_EQ(w.Add(big.data(), 65535, 0), 0u);
  EXPECT_EQ(w.GetKeyLength(0), 65535u);
}

}  // namespace
