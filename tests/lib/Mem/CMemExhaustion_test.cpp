// Exhausted memory: the allocator raises its exception; when a handler resumes
// it, the object that tried to grow stays as it was and can be destroyed.
#include <gtest/gtest.h>

#include <string>

#include "lib/Mem/CMem.h"
#include "lib/Mem/CString.h"
#include "lib/Mem/CWord.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/memory.h"

namespace {

ULONG raised = 0;

LONG Resume(EXCEPTIONREPORTRECORD* report, std::uintptr_t, std::uintptr_t) {
  if (report->ExceptionNum == XCPT_OUT_OF_MEMORY) ++raised;
  return 0;
}

bool FailLarge(std::size_t bytes) { return bytes > 4096; }

class CExhausted {
public:
  CExhausted() : m_previous(PlatformSetAllocationFailureHook(&FailLarge)) {}
  ~CExhausted() { PlatformSetAllocationFailureHook(m_previous); }

private:
  PlatformAllocationFailureHook m_previous;
};

TEST(CMemExhaustion, FailedGrowthLeavesTheObjectAsItWas) {
  CMem mem;
  mem.Set("abc", 3);
  CString text("%s", "kept");
  CWord word(1);
  word.Add("w", 1);
  raised = 0;
  {
    CTrapFrame resume(&Resume, 0, 0);
    CExhausted exhausted;
    EXPECT_EQ(mem.AddSize(100000), nullptr);
    EXPECT_EQ(mem.SetSize(100000), mem.GetData());
    EXPECT_EQ(text.AddFormat("%5000s", "x"), 4u);
    std::string big(70000, 'b');
    word.Add(big.data(), 60000);
  }
  EXPECT_GE(raised, 3u);
  EXPECT_EQ(std::string(mem.GetData(), mem.GetSize()), "abc");
  EXPECT_EQ(mem.GetCapacity(), 4096u);
  EXPECT_STREQ(text.Text(), "kept");
  EXPECT_EQ(word.GetCount(), 1u);
  mem.AddChar('d');  // and it goes on growing once memory is back
  EXPECT_EQ(std::string(mem.GetData(), mem.GetSize()), "abcd");
}

TEST(CMemExhaustion, FailedCompactionKeepsEveryEntry) {
  CWord word;
  const std::string a(3000, 'a'), b(3000, 'b'), c(3000, 'c');
  for (const std::string* key : {&c, &a, &b}) word.Add(key->data(), static_cast<ULONG>(key->size()));
  word.Delete(0);
  {
    CTrapFrame resume(&Resume, 0, 0);
    CExhausted exhausted;
    word.Compact();  // the new pool cannot grow past one page
  }
  ASSERT_EQ(word.GetCount(), 2u);
  EXPECT_EQ(std::string(word.GetAt(0), word.GetKeyLength(0)), b);
  EXPECT_EQ(std::string(word.GetAt(1), word.GetKeyLength(1)), c);
  word.Compact();
  EXPECT_EQ(word.GetPool().GetSize(), 6000u);
  EXPECT_EQ(std::string(word.GetAt(0), word.GetKeyLength(0)), b);
  EXPECT_EQ(std::string(word.GetAt(1), word.GetKeyLength(1)), c);
}

}  // namespace
