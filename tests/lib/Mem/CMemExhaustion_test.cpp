// Exhausted memory: the allocator raises its exception and does not come back.
// When a recovery guard leaves by its jump, the object that tried to grow is as
// it was, can go on being used and can be destroyed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/Mem/CMem.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "lib/Trap/CRecoveryGuard.h"
#include "platform/memory.h"

namespace {

bool FailLarge(std::size_t bytes) { return bytes > 4096; }

class CExhausted {
public:
  CExhausted() : m_previous(PlatformSetAllocationFailureHook(&FailLarge)) {}
  ~CExhausted() { PlatformSetAllocationFailureHook(m_previous); }
  CExhausted(const CExhausted&) = delete;
  CExhausted& operator=(const CExhausted&) = delete;

private:
  PlatformAllocationFailureHook m_previous;
};

// Runs the growth with no block above one page to be had; true when the
// allocator's exception brought control back to the guard.
bool EndsForLackOfMemory(const std::function<void()>& growth) {
  CExhausted exhausted;
  CRecoveryGuard guard;
  if (TG_RECOVERY_POINT(guard) == 0) {
    growth();
    return false;
  }
  return guard.Caught().ExceptionNum == XCPT_OUT_OF_MEMORY;
}

std::string Bytes(const CMem& m) { return std::string(m.GetData() ? m.GetData() : "", m.GetSize()); }

std::vector<std::string> Keys(const CWord& w) {
  std::vector<std::string> keys;
  for (ULONG i = 0; i < w.GetCount(); ++i) keys.emplace_back(w.GetAt(i), w.GetKeyLength(i));
  return keys;
}

TEST(CMemExhaustion, AFailedGrowthLeavesTheBufferAsItWas) {
  CMem mem;
  mem.Set("abc", 3);
  CMem large;
  large.SetSize(10000);
  EXPECT_TRUE(EndsForLackOfMemory([&] { mem.AddSize(100000); }));
  EXPECT_TRUE(EndsForLackOfMemory([&] { mem.SetSize(100000); }));
  EXPECT_TRUE(EndsForLackOfMemory([&] { mem = large; }));
  CMem full;  // one page, all of it in use
  std::memset(full.SetSize(4095), 'f', 4095);
  full.AddChar('f');
  ASSERT_EQ(full.GetCapacity(), 4096u);
  EXPECT_TRUE(EndsForLackOfMemory([&] { full.Insert(1, full.GetData(), 10); }));
  EXPECT_EQ(Bytes(full), std::string(4096, 'f'));
  EXPECT_EQ(Bytes(mem), "abc");
  EXPECT_EQ(mem.GetCapacity(), 4096u);
  mem.AddChar('d');  // and it goes on growing once memory is back
  EXPECT_EQ(Bytes(mem), "abcd");
}

TEST(CMemExhaustion, AFailedFormatKeepsTheTextAndItsNul) {
  CString text("%s", "kept");
  // The first: no room for the estimate. The second: the estimate fits one page,
  // the measured text does not.
  const std::string longText(5000, 'y');
  EXPECT_TRUE(EndsForLackOfMemory([&] { text.AddFormat("%s", longText.c_str()); }));
  EXPECT_TRUE(EndsForLackOfMemory([&] { text.AddFormat("%5000d", 1); }));
  EXPECT_EQ(Bytes(text), std::string("kept\0", 5));
  text += "!";
  EXPECT_STREQ(text.Text(), "kept!");
}

TEST(CMemExhaustion, AFailedAdditionOrCompactionKeepsEveryEntry) {
  CWord word;
  const std::string a(3000, 'a'), b(3000, 'b'), c(3000, 'c');
  for (const std::string* key : {&c, &a, &b}) word.Add(key->data(), static_cast<ULONG>(key->size()));
  word.Delete(0);
  const std::string first(60000, '0');  // would stand before every entry
  EXPECT_TRUE(EndsForLackOfMemory([&] { word.Add(first.data(), static_cast<ULONG>(first.size())); }));
  EXPECT_TRUE(EndsForLackOfMemory([&] { word.Compact(); }));  // the new pool needs two pages
  EXPECT_EQ(Keys(word), (std::vector<std::string>{b, c}));
  word.Compact();
  EXPECT_EQ(word.GetPool().GetSize(), 6000u);
  EXPECT_EQ(Keys(word), (std::vector<std::string>{b, c}));
  word.Add("0", 1);
  EXPECT_EQ(Keys(word), (std::vector<std::string>{"0", b, c}));
}

}  // namespace
