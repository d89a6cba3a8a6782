// The block check of the debug mode and its report in "QueryMem.dbg", compared
// byte for byte with the date lines masked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "lib/Malloc/CDebugReport.h"
#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgMemList.h"
#include "platform/memory.h"
#include "support/MemDebugTest.h"
#include "support/PlantedName.h"

namespace {

using memtest::Hex;
using memtest::MaskDates;
using memtest::MemDebugTest;

std::string Expected(const void* p, const char* caller, const std::string& requested, const std::string& real,
                     const std::string& cause) {
  return "\n<date>\nProgramm " + std::string(TgProgramName()) + ":\nBei '" + caller +
         "' wurde ein Fehler festgestellt.\nSpeicherdaten - Adresse : 0x" + Hex(p) +
         "\n     angeforderte Größe : " + requested + "\n        wirkliche Größe : " + real + "\n" + cause;
}

TEST_F(MemDebugTest, OneBytePastTheEndIsReportedAtOffsetTenAndTheBlockIsReleased) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  p[10] = static_cast<unsigned char>(~p[10]);
  void* variable = p;
  TgFree(&variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_FALSE(PlatformIsAllocationBase(p - 16));
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")),
            Expected(p, "_TgFreeDebug", "10", "4096",
                     "Es wurde unerlaubter Speicher mit 1 Bytes überschrieben, erster Offset = 10 = 0x0000000A\n"));
}

TEST_F(MemDebugTest, DamagedGuardsAreCountedFromTheirFirstDifferentByte) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 100));
  EXPECT_EQ(TgQueryMem(p, "check"), 100u);
  const unsigned char kept = p[105];
  p[105] = static_cast<unsigned char>(~kept);
  p[4079] = static_cast<unsigned char>(~p[4079]);  // the last byte of the allocation
  EXPECT_EQ(TgQueryMem(p, "check"), 0u);
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")),
            Expected(p, "check", "100", "4096",
                     "Es wurde unerlaubter Speicher mit 2 Bytes überschrieben, erster Offset = 105 = 0x00000069\n"));
  p[105] = kept;
  p[4079] = static_cast<unsigned char>(~p[4079]);
  EXPECT_EQ(TgQueryMem(p, "check"), 100u);
  TgFree(&p);
}

// A pointer that is not a block: the header is not read, the sizes are "???????"
// and the size of the memory there, and the count says no block (-16).
TEST_F(MemDebugTest, AForeignPointerIsReportedWithoutReadingBeforeIt) {
  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 2 * 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  auto* bytes = static_cast<unsigned char*>(base);
  void* inside = bytes + 4096 + 32;  // its header address lies in the second page
  EXPECT_EQ(TgQueryMem(inside, "check"), 0u);
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")),
            Expected(inside, "check", "???????", "4096",
                     "Es wurde unerlaubter Speicher mit 4294967295 Bytes überschrieben, erster Offset = -16 = "
                     "0xFFFFFFF0\n"));
  ASSERT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST_F(MemDebugTest, AnAddressWithoutMemoryAndOneTheQueryRefusesHaveTheirOwnCauseLines) {
  void* base = nullptr;
  ASSERT_EQ(DosAllocMem(&base, 4096, PAG_READ | PAG_WRITE), NO_ERROR);  // reserved: no access
  void* reserved = static_cast<unsigned char*>(base) + 16;
  EXPECT_EQ(TgQueryMem(reserved, "check"), 0u);
  std::string expected = Expected(reserved, "check", "???????", "4096",
                                  "Die Speicheradresse 0x" + Hex(reserved) +
                                      " enthält keinen gültigen Speicher,\nFlags = 0x00010000, Seitengröße = 4096.\n");
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")), expected);
  ASSERT_EQ(DosFreeMem(base), NO_ERROR);

  void* low = reinterpret_cast<void*>(std::uintptr_t{0x1000});
  EXPECT_EQ(TgQueryMem(low, "check"), 0u);
  expected += Expected(low, "check", "???????", "4294967295",
                       "Die Funktion 'DosQueryMem' gab folgenden Fehlercode zurück: RC = 487\n");
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")), expected);  // appended
}

// A header that does not fit its allocation (overwritten from before the block)
// is not trusted: the block is reported and still released.
TEST_F(MemDebugTest, ABlockWithAnOverwrittenHeaderIsReportedAndReleased) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  reinterpret_cast<SMemHead*>(p - 16)->allocSize = 0x7FFFF000;
  EXPECT_EQ(TgMalloc(p, 20), nullptr);  // no reallocation on a header it cannot trust
  void* variable = p;
  TgFree(&variable);
  EXPECT_FALSE(PlatformIsAllocationBase(p - 16));
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_EQ(MaskDates(Read("QueryMem.dbg")),
            Expected(p, "_TgFreeDebug", "???????", "4096",
                     "Es wurde unerlaubter Speicher mit 4294967295 Bytes überschrieben, erster Offset = -16 = "
                     "0xFFFFFFF0\n"));
}

class CheckReportAtAPlantedName : public MemDebugTest, public testing::WithParamInterface<testsupport::PlantedCase> {};

// Only a regular file of the name takes the report: a link to another file (whose
// bytes stay), a FIFO (the open does not wait for a reader) or a folder give it to
// standard error.
TEST_P(CheckReportAtAPlantedName, GoesToARegularFileOnlyAndElseToStandardError) {
  const testsupport::CPlantedName planted("QueryMem.dbg", GetParam().planted);
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  p[10] = static_cast<unsigned char>(~p[10]);
  const std::string report =
      Expected(p, "check", "10", "4096",
               "Es wurde unerlaubter Speicher mit 1 Bytes überschrieben, erster Offset = 10 = 0x0000000A\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(TgQueryMem(p, "check"), 0u);
  EXPECT_EQ(MaskDates(testing::internal::GetCapturedStderr()), GetParam().taken ? "" : report);
  planted.ExpectReport(report, MaskDates);
  p[10] = static_cast<unsigned char>(~p[10]);
  TgFree(&p);
}

INSTANTIATE_TEST_SUITE_P(Names, CheckReportAtAPlantedName, testsupport::AllPlantedCases(),
                         testing::PrintToStringParamName());

}  // namespace
