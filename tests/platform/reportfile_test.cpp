/*
 * Checks the two ways of opening report files and what is written to them. A new report is created
 * only if its name is free, and takes either plain bytes or a range of memory that may be partly
 * unreadable. The append form opens an existing or new log by name, and is run against each kind
 * of planted file. Results are read back from the disk after the file is closed.
 */
#include "platform/reportfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/PlantedName.h"
#include "support/TempFolder.h"

namespace {

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReportFile, IsCreatedNewOnlyWithMode0600) {
  testsupport::TempFolder folder;
  const std::string path = (folder / "01020304.EXC").string();
  PlatformReportFile file = PlatformCreateReportFile(path.c_str());
  ASSERT_NE(file, PLATFORM_NO_REPORT_FILE);
  EXPECT_TRUE(PlatformWriteReportFile(file, "abc", 3));
  PlatformCloseReportFile(file);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The refused call must leave the first report alone, which the check of its contents below
  // confirms.
  EXPECT_EQ(PlatformCreateReportFile(path.c_str()), PLATFORM_NO_REPORT_FILE);  // it exists
  EXPECT_EQ(Contents(path), "abc");
  // The folder "no" does not exist and is not created on the way.
  EXPECT_EQ(PlatformCreateReportFile((folder / "no" / "x.EXC").c_str()), PLATFORM_NO_REPORT_FILE);
}

TEST(ReportFile, MemoryThatTurnsOutUnreadableIsWrittenAsZerosToTheStatedLength) {
  testsupport::TempFolder folder;
  const long page = sysconf(_SC_PAGESIZE);
  auto* area = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  std::memset(area, 'r', page);
  // The second page loses all access, so the end of the first page is the exact border between
  // readable and unreadable memory.
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  const std::string path = (folder / "memory").string();
  PlatformReportFile file = PlatformCreateReportFile(path.c_str());
  ASSERT_NE(file, PLATFORM_NO_REPORT_FILE);
  // The range starts 3 bytes before the border: three 'r' are copied and the other five bytes
  // become zeros. The length stays 8, so what is written next keeps its place in the file.
  EXPECT_TRUE(PlatformWriteReportMemory(file, reinterpret_cast<std::uintptr_t>(area) + page - 3, 8));
  EXPECT_TRUE(PlatformWriteReportMemory(file, reinterpret_cast<std::uintptr_t>(area) + page, 4));
  PlatformCloseReportFile(file);
  // The zeros are built with a count because a string literal would end at the first zero byte.
  EXPECT_EQ(Contents(path), std::string("rrr") + std::string(5, '\0') + std::string(4, '\0'));
  munmap(area, 2 * page);
}

using testsupport::CPlantedName;
using testsupport::PlantedCase;

class AppendReport : public testing::TestWithParam<PlantedCase> {};

// Only a regular file of the name is opened: a link is not followed, and a FIFO
// is refused at once, reader or not, where a blocking open would wait for a
// reader for ever. The stream it gives writes as usual (blocking) and is not
// handed to programs the process starts.
TEST_P(AppendReport, OnlyARegularFileOfTheNameIsOpened) {
  testsupport::TempFolder folder;
  const std::filesystem::path name = folder / "QueryMem.dbg";
  // Must exist before the open below, as it sets up what the name already refers to.
  const CPlantedName planted(name, GetParam().planted);
  std::FILE* report = PlatformOpenAppendReport(name.c_str());
  // The case itself says whether the open should succeed, so one test body serves both outcomes.
  ASSERT_EQ(report != nullptr, GetParam().taken);
  if (report != nullptr) {
    EXPECT_EQ(fcntl(fileno(report), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fileno(report), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_GE(std::fputs("report\n", report), 0);
    // Closing flushes the buffered text, so it has to come before the planted file is checked.
    EXPECT_EQ(std::fclose(report), 0);
  }
  // Runs for refused names too, where no report has been written.
  planted.ExpectReport("report\n");
}

INSTANTIATE_TEST_SUITE_P(Names, AppendReport, testsupport::AllPlantedCases(), testing::PrintToStringParamName());

}  // namespace
