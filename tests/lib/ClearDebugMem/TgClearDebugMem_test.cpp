// The leak report: "ClearMem.dbg" compared byte for byte with the date lines
// masked, the blocks released and the list empty afterwards.
#include "lib/ClearDebugMem/TgClearDebugMem.h"

#include <gtest/gtest.h>

#include <filesystem>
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

struct SLeak {
  const void* p;
  ULONG length;
  ULONG allocSize;
};

std::string Expected(std::initializer_list<SLeak> leaks) {
  std::string text = "\n<date>\nDas Programm " + std::string(TgProgramName()) + " hat " + std::to_string(leaks.size()) +
                     " Speicherobjekt(e) nicht freigegeben\n";
  for (const SLeak& leak : leaks)
    text += "Angeforderte Größe " + std::to_string(leak.length) + "\nwirkliche Größe    " +
            std::to_string(leak.allocSize) + "\nAdresse            " + Hex(leak.p) + "\n";
  return text;
}

bool Released(const void* p) { return !PlatformIsAllocationBase(static_cast<const char*>(p) - 16); }

TEST_F(MemDebugTest, NoReportWithTheSwitchOffOrNothingListed) {
  TgClearDebugMem();  // nothing listed
  EXPECT_FALSE(Exists("ClearMem.dbg"));

  void* unlisted = TgBigMalloc(nullptr, 10);  // big blocks are never listed
  TgClearDebugMem();
  EXPECT_FALSE(Exists("ClearMem.dbg"));
  TgBigFree(&unlisted);

  void* listed = TgMalloc(nullptr, 10);
  TgSetMemDebug(0);
  TgClearDebugMem();  // switch off: the list is not looked at
  EXPECT_FALSE(Exists("ClearMem.dbg"));
  EXPECT_EQ(_TgMemListCount(), 1u);
  TgSetMemDebug(1);
  TgFree(&listed);
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, TwoLeaksAreListedLowerAddressFirstAndReleased) {
  void* first = TgMalloc(nullptr, 10);
  void* second = TgMalloc(nullptr, 5000);
  void* gone = TgMalloc(nullptr, 20);
  TgFree(&gone);
  second = TgMalloc(second, 4500);  // the length asked for last is listed
  void* low = first < second ? first : second;
  void* high = first < second ? second : first;
  auto lengthOf = [&](const void* p) { return p == first ? ULONG{10} : ULONG{4500}; };
  auto sizeOf = [&](const void* p) { return p == first ? ULONG{4096} : ULONG{8192}; };

  TgClearDebugMem();
  EXPECT_EQ(MaskDates(Read("ClearMem.dbg")),
            Expected({{low, lengthOf(low), sizeOf(low)}, {high, lengthOf(high), sizeOf(high)}}));
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_TRUE(Released(first));
  EXPECT_TRUE(Released(second));
  EXPECT_FALSE(Exists("QueryMem.dbg"));
}

TEST_F(MemDebugTest, ALeakWithADamagedGuardIsInBothReports) {
  auto* p = static_cast<unsigned char*>(TgMalloc(nullptr, 10));
  p[12] = static_cast<unsigned char>(~p[12]);
  TgClearDebugMem();
  EXPECT_EQ(MaskDates(Read("ClearMem.dbg")), Expected({{p, 10, 4096}}));
  const std::string check = Read("QueryMem.dbg");
  EXPECT_NE(check.find("Bei '_TgFreeDebug' wurde ein Fehler festgestellt.\nSpeicherdaten - Adresse : 0x" + Hex(p)),
            std::string::npos);
  EXPECT_NE(check.find("mit 1 Bytes überschrieben, erster Offset = 12 = 0x0000000C\n"), std::string::npos);
  EXPECT_TRUE(Released(p));
}

TEST_F(MemDebugTest, ASecondRunAppendsASecondDatedReport) {
  void* p = TgMalloc(nullptr, 10);
  TgClearDebugMem();
  void* q = TgMalloc(nullptr, 30);  // the lock is closed: allocations go on without it
  TgClearDebugMem();
  EXPECT_EQ(MaskDates(Read("ClearMem.dbg")), Expected({{p, 10, 4096}}) + Expected({{q, 30, 4096}}));
  EXPECT_EQ(_TgMemListCount(), 0u);
}

// When "ClearMem.dbg" cannot be opened (here a folder of that name), the report
// goes to standard error, and the blocks are released all the same.
TEST_F(MemDebugTest, AReportThatCannotBeOpenedGoesToStandardError) {
  std::filesystem::create_directory("ClearMem.dbg");
  void* p = TgMalloc(nullptr, 10);
  testing::internal::CaptureStderr();
  TgClearDebugMem();
  EXPECT_EQ(MaskDates(testing::internal::GetCapturedStderr()), Expected({{p, 10, 4096}}));
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_TRUE(Released(p));
}

class LeakReportAtAPlantedName : public MemDebugTest, public testing::WithParamInterface<testsupport::PlantedCase> {};

// Only a regular file of the name takes the report: a link to another file (whose
// bytes stay), a FIFO (the open does not wait for a reader) or a folder give it to
// standard error.
TEST_P(LeakReportAtAPlantedName, GoesToARegularFileOnlyAndElseToStandardError) {
  const testsupport::CPlantedName planted("ClearMem.dbg", GetParam().planted);
  void* p = TgMalloc(nullptr, 10);
  const std::string report = Expected({{p, 10, 4096}});
  testing::internal::CaptureStderr();
  TgClearDebugMem();
  EXPECT_EQ(MaskDates(testing::internal::GetCapturedStderr()), GetParam().taken ? "" : report);
  planted.ExpectReport(report, MaskDates);
  EXPECT_EQ(_TgMemListCount(), 0u);
  EXPECT_TRUE(Released(p));
}

INSTANTIATE_TEST_SUITE_P(Names, LeakReportAtAPlantedName, testsupport::AllPlantedCases(),
                         testing::PrintToStringParamName());

}  // namespace
