/*
 * Tests the records that CTrapFrame puts on the calling thread's chain of exception handlers. A
 * record links itself at the head when built and unlinks when removed or destroyed, so frames have
 * to go in reverse order of their construction; the tests get this from nested scopes and compare
 * the head before and after. Other tests check the switches that decide which exception codes a
 * record acts on, and the fixed 68-byte image of a record. The helpers walk the chain from its
 * newest record and read 32-bit fields out of that image.
 */
#include "lib/Trap/CTrapFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace {

// The cast is valid only while the newest record is a CTrapFrame, as it is where the test calls
// this.
const CTrapFrame* Head() { return static_cast<const CTrapFrame*>(PlatformChainHead()); }

// Lists the names from the newest record to the oldest. The chain can also hold records of other
// kinds, so the handler address decides whether a record may be cast to CTrapFrame.
std::vector<std::string> ChainNames() {
  std::vector<std::string> names;
  for (EXCEPTIONREGISTRATIONRECORD* r = PlatformChainHead(); r != nullptr; r = r->prev_structure) {
    if (r->ExceptionHandler == TgTrapHandler) names.push_back(static_cast<CTrapFrame*>(r)->Name());
  }
  return names;
}

// Puts the field together from single bytes, lowest first, so neither alignment nor the machine's
// byte order matters: 44 33 22 11 gives 0x11223344. Each byte is widened before the shift, as a
// byte of 0x80 or more shifted by 24 would not fit an int. The offset must leave four bytes before
// the end of the image.
std::uint32_t Low32At(const TgTrapImage& image, std::size_t offset) {
  return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
         static_cast<std::uint32_t>(image[offset + 2]) << 16 | static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

std::uint32_t Low32(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Only its address is used, to be found again in the image.
LONG NoCallback(EXCEPTIONREPORTRECORD*, std::uintptr_t, std::uintptr_t) { return 1; }

// The lengths lie above, at and just below the limit: 40 characters are cut to 34, while 34 and 33
// stay whole. The third frame also shows that the constructor with values stores the name in the
// same way.
TEST(TrapFrame, NamesAreCutAt34Characters) {
  const std::string forty(40, 'x');
  const std::string thirtyFour(34, 'y');
  const std::string thirtyThree(33, 'z');
  CTrapFrame a(forty.c_str());
  CTrapFrame b(thirtyFour.c_str());
  CTrapFrame c(thirtyThree.c_str(), 1, 2, 3, 4);
  EXPECT_EQ(std::string(a.Name()), forty.substr(0, 34));
  EXPECT_EQ(std::string(b.Name()), thirtyFour);
  EXPECT_EQ(std::string(c.Name()), thirtyThree);
}

TEST(TrapFrame, NestedFunctionsAndAnErrorUnwindingThroughThemLeaveTheChainAsBefore) {
  const EXCEPTIONREGISTRATIONRECORD* before = PlatformChainHead();
  std::vector<std::string> inside;
  auto innermost = [&] {
    CTrapFrame frame("Inner");
    // Noted before the throw, because the unwinding takes Inner and Middle off the chain.
    inside = ChainNames();
    throw std::runtime_error("error");
  };
  auto middle = [&] {
    CTrapFrame frame("Middle", 1, 2, 3, 4);
    innermost();
  };
  {
    CTrapFrame frame("Outer");
    try {
      middle();
    } catch (const std::runtime_error&) {
      // The error was caught inside Outer's scope, so the two inner records are gone and Outer
      // must be the head again.
      EXPECT_STREQ(Head()->Name(), "Outer");
    }
    // Stops the test if there are fewer than three names, since the range below would otherwise
    // run past the end. Records older than Outer may follow and are not compared.
    ASSERT_GE(inside.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(inside.begin(), inside.begin() + 3),
              (std::vector<std::string>{"Inner", "Middle", "Outer"}));
  }
  EXPECT_EQ(PlatformChainHead(), before);
}

TEST(TrapFrame, RemovingTwiceUnlinksOnce) {
  const EXCEPTIONREGISTRATIONRECORD* before = PlatformChainHead();
  {
    CTrapFrame outer("Outer");
    {
      CTrapFrame inner("Inner");
      inner.Remove();
      EXPECT_TRUE(inner.Removed());
      EXPECT_EQ(PlatformChainHead(), &outer);
      // A second removal that was not ignored could take outer off the chain, or link a wrong
      // record as the head.
      inner.Remove();
      EXPECT_EQ(PlatformChainHead(), &outer);
    }  // destroying it after the removal leaves outer linked
    EXPECT_EQ(PlatformChainHead(), &outer);
    EXPECT_FALSE(outer.Removed());
  }
  EXPECT_EQ(PlatformChainHead(), before);
}

TEST(TrapFrame, NewRecordsHaveTheDefaultSwitches) {
  CTrapFrame named("Named");
  const BYTE expected[5] = {0xFE, 0xFC, 0xFF, 0xF3, 0xAD};
  EXPECT_EQ(std::memcmp(named.Switches(), expected, 5), 0);
  struct Case {
    ULONG code;
    bool acts;
  };
  const Case cases[] = {
      {XCPT_ACCESS_VIOLATION, true},
      {XCPT_INTEGER_DIVIDE_BY_ZERO, true},
      {XCPT_OUT_OF_MEMORY, true},
      {0xE0001234u, true},  // any other code
      {XCPT_LANGUAGE_THROW, false},
      {XCPT_SIGNAL, false},
      {XCPT_UNWIND, false},
      {XCPT_PROCESS_TERMINATE, false},
      {XCPT_ASYNC_PROCESS_TERMINATE, false},
      {XCPT_GUARD_PAGE_VIOLATION, false},
      {XCPT_UNABLE_TO_GROW_STACK, false},
  };
  for (const Case& c : cases) EXPECT_EQ(named.Acts(c.code), c.acts) << std::hex << c.code;
}

TEST(TrapFrame, SetTrapChangesOneSwitchAndUnknownCodesShareOne) {
  CTrapFrame frame("Frame");
  EXPECT_EQ(frame.SetTrap(XCPT_SIGNAL, 3), 1u);  // low bit only
  EXPECT_TRUE(frame.Acts(XCPT_SIGNAL));
  // Of 2 the low bit is 0, so this turns the switch off although the value is not zero; the 3
  // above turned its switch on.
  EXPECT_EQ(frame.SetTrap(XCPT_ACCESS_VIOLATION, 2), 0u);
  EXPECT_FALSE(frame.Acts(XCPT_ACCESS_VIOLATION));
  EXPECT_TRUE(frame.Acts(XCPT_INTEGER_DIVIDE_BY_ZERO));

  EXPECT_EQ(frame.SetTrap(0xE0000001u, 0), 0u);
  EXPECT_FALSE(frame.Acts(0xE0000002u));  // every other unknown code too
  EXPECT_TRUE(frame.Acts(XCPT_OUT_OF_MEMORY));
  // The default 0xAD has this bit set, so finding it clear shows that the calls above changed it.
  EXPECT_EQ(frame.Switches()[4] & 0x20, 0);
  EXPECT_FALSE(frame.HasValues());  // the values flag is not a trap switch
}

TEST(TrapFrame, ImageOfANamedRecord) {
  // Gives the next record's link field a known address to hold.
  CTrapFrame outer("Outer");
  CTrapFrame named("CWave::Open");
  TgTrapImage image = named.Image();
  static_assert(std::tuple_size<TgTrapImage>::value == 68);
  EXPECT_EQ(Low32At(image, trap_image::kLink), Low32(&outer));
  EXPECT_EQ(Low32At(image, trap_image::kHandler), Low32(reinterpret_cast<const void*>(&TgTrapHandler)));
  // The rest of the array is filled with zeros, so the comparison covers the padding behind the
  // name as well.
  char name[kTrapNameSize] = "CWave::Open";
  EXPECT_EQ(std::memcmp(image.data() + trap_image::kName, name, kTrapNameSize), 0);
  for (std::size_t offset :
       {trap_image::kValue1, trap_image::kValue2, trap_image::kValue3, trap_image::kValue4, trap_image::kCallback}) {
    EXPECT_EQ(Low32At(image, offset), 0u) << offset;
  }
  const BYTE switches[5] = {0xFE, 0xFC, 0xFF, 0xF3, 0xAD};
  EXPECT_EQ(std::memcmp(image.data() + trap_image::kSwitches, switches, 5), 0);
}

TEST(TrapFrame, ImageOfARecordWithValues) {
  // The third value needs more than 32 bits, to show that the image keeps only its lower half.
  CTrapFrame frame("TgMalloc", 0x11223344u, 0x55667788u, std::uintptr_t{0x1234567890ABCDEFu}, 4096);
  TgTrapImage image = frame.Image();
  EXPECT_TRUE(frame.HasValues());
  // The default first byte is 0xFE; the flag adds the lowest bit, which gives 0xFF.
  EXPECT_EQ(image[trap_image::kSwitches], 0xFF);  // values-present flag set
  EXPECT_EQ(Low32At(image, trap_image::kValue1), 0x11223344u);
  EXPECT_EQ(Low32At(image, trap_image::kValue2), 0x55667788u);
  EXPECT_EQ(Low32At(image, trap_image::kValue3), 0x90ABCDEFu);  // low 32 bits of an address
  EXPECT_EQ(Low32At(image, trap_image::kValue4), 4096u);
  // "TgMalloc" has 8 characters, so index 8 is the first zero, and index 34 is the last byte of
  // the name field, left for the terminator of the longest name.
  EXPECT_EQ(image[trap_image::kName + 8], 0);
  EXPECT_EQ(image[trap_image::kName + 34], 0);
  EXPECT_EQ(Low32At(image, trap_image::kCallback), 0u);
}

TEST(TrapFrame, ImageOfACatchingRecord) {
  CTrapFrame frame(&NoCallback, 0xAAAA, 0xBBBB);
  TgTrapImage image = frame.Image();
  EXPECT_STREQ(frame.Name(), "");
  EXPECT_FALSE(frame.HasValues());
  for (std::size_t i = 0; i < kTrapNameSize; ++i) EXPECT_EQ(image[trap_image::kName + i], 0);
  EXPECT_EQ(Low32At(image, trap_image::kValue1), 0u);
  EXPECT_EQ(Low32At(image, trap_image::kValue2), 0u);
  // The two words given with the callback go into the third and fourth value fields. They do not
  // count as values: HasValues stays false and the first switch byte keeps its default 0xFE.
  EXPECT_EQ(Low32At(image, trap_image::kValue3), 0xAAAAu);
  EXPECT_EQ(Low32At(image, trap_image::kValue4), 0xBBBBu);
  EXPECT_EQ(Low32At(image, trap_image::kCallback), Low32(reinterpret_cast<const void*>(&NoCallback)));
  EXPECT_EQ(image[trap_image::kSwitches], 0xFE);
}

}  // namespace
