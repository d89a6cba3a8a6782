// The trap report as a faulting program leaves it: trap_subject (trap_subject.cpp)
// is started with argv[0] in a fresh temporary folder, so that its report lands
// there, and the report is read back with the reader's parser.
//
// Under AddressSanitizer the subject's faults reach the layer's dispatcher too: it
// is installed after the sanitizer's own handler and replaces it, and the null
// write is not instrumented.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TrapSubjectRun.h"
#include "lib/Trap/TrapReportReader.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "support/TempFolder.h"
#include "support/TrapReports.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr const char* kLongName = kSubjectLongName;

std::string TwoDigits(unsigned v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string NameFor(unsigned day, unsigned hours, unsigned minutes, unsigned seconds) {
  return TwoDigits(day) + TwoDigits(hours) + TwoDigits(minutes) + TwoDigits(seconds) + ".EXC";
}

// Makes the (empty) report files of the seconds from first to last, as the local
// time names them.
void TakeNames(const TempFolder& folder, std::time_t first, std::time_t last) {
  for (std::time_t t = first; t <= last; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    std::ofstream(folder / NameFor(local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
  }
}

// The 16 letters the subject puts on its stack, made from its process id.
std::string Marker(pid_t pid) {
  std::string marker;
  for (unsigned i = 0; i < 16; ++i) marker += static_cast<char>('A' + (static_cast<unsigned>(pid) + 7 * i) % 26);
  return marker;
}

// ESP lies in the stack the header names (low 32 bits, so compared modulo 2^32).
bool StackHoldsEsp(const STrapReport& r) { return r.esp - r.stackLow < r.stackEnd - r.stackLow; }

TEST(TrapReport, ANullWriteThreeFunctionsDeepLeavesOneReportNamedForItsTimeWithBlocks1To8) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"fault"});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;  // passed on: the system's end
  const std::vector<fs::path> files = ReportFiles(folder.path());
  ASSERT_EQ(files.size(), 1u);
  struct stat info {};
  ASSERT_EQ(stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const STrapReport r = ParseReport(FileBytes(files[0]));
  EXPECT_EQ(files[0].filename().string(), NameFor(r.day, r.hours, r.minutes, r.seconds));

  const ULONG commandLength = static_cast<ULONG>(run.program.size() + 1 + std::string("fault").size() + 1 + 1);
  std::vector<std::pair<int, ULONG>> blocks;
  for (const STrapReportBlock& b : r.blocks) blocks.emplace_back(b.number, b.length);
  EXPECT_EQ(
      blocks,
      (std::vector<std::pair<int, ULONG>>{
          {1, 148}, {2, 273}, {3, commandLength}, {4, 36}, {5, 68}, {6, 18}, {6, 18}, {6, 18}, {7, 176}, {8, 252}}));
  EXPECT_EQ(r.format, 8u);
  EXPECT_EQ(r.program, run.program);
  EXPECT_EQ(r.arguments, "fault");
  EXPECT_EQ(r.process, static_cast<ULONG>(run.pid));
  EXPECT_EQ(r.parent, static_cast<ULONG>(getpid()));
  EXPECT_EQ(r.thread, 1u);

  EXPECT_EQ(r.exceptionNumber, XCPT_ACCESS_VIOLATION);
  EXPECT_EQ(r.parameterCount, 2u);
  EXPECT_EQ(r.parameters[0], 1u);  // a write
  EXPECT_EQ(r.parameters[1], 0u);  // to address 0
  EXPECT_EQ(r.exceptionAddress, r.eip);

  EXPECT_EQ(r.handlingName, "Innermost");
  EXPECT_EQ(r.valuesPresent, 0u);  // the acting record has no values
  EXPECT_EQ(ChainNames(r), (std::vector<std::string>{kLongName, "Outer", "main"}));
  EXPECT_EQ(r.chain[0].nameLength, 35u);
  EXPECT_EQ(r.chain[1].nameLength, 6u);
  EXPECT_EQ(r.chain[1].valuesPresent, 1u);
  EXPECT_EQ(r.chain[1].values[0], 1u);
  EXPECT_EQ(r.chain[1].values[1], 2u);
  EXPECT_EQ(r.chain[1].values[3], 0x12345678u);
  EXPECT_EQ(r.chain[2].valuesPresent, 0u);

  EXPECT_EQ(r.modulePath, fs::canonical(TRAP_SUBJECT_BIN).string());
  EXPECT_GE(r.moduleObject, 1u);
  EXPECT_LE(r.moduleHandle, r.eip);

  std::vector<std::string> names;
  for (const STrapReportRegister& reg : r.registers) names.push_back(reg.name);
  EXPECT_EQ(names, (std::vector<std::string>{"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EIP", "ESP", "EBP"}));
  EXPECT_EQ(r.registers[6].value, r.eip);
  EXPECT_NE(r.registers[6].flags & PAG_EXECUTE, 0u);
  EXPECT_EQ(r.registers[7].value, r.esp);
  EXPECT_TRUE(StackHoldsEsp(r));
  EXPECT_EQ(r.registers[7].base, r.stackLow);  // the first thread's stack: its mapping
  EXPECT_TRUE(r.memory.empty());
}

TEST(TrapReport, WithExcDumpDistinctMemoryBlocksOfAtMost65536BytesHoldTheStack) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"fault", "/ExcDump"});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;
  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(folder.path(), &r));
  ASSERT_FALSE(r.memory.empty());
  EXPECT_EQ(r.blocks.size(), 10 + r.memory.size());
  std::vector<ULONG> starts;
  bool espDumped = false;
  bool markerFound = false;
  const std::string marker = Marker(run.pid);
  for (const STrapReportMemory& m : r.memory) {
    starts.push_back(m.start);
    EXPECT_EQ(m.data.size(), std::min<std::size_t>(m.runSize, 65536)) << std::hex << m.start;
    espDumped = espDumped || r.esp - m.start < m.data.size();
    markerFound =
        markerFound || std::search(m.data.begin(), m.data.end(), marker.begin(), marker.end()) != m.data.end();
  }
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end()) << "two blocks at one address";
  EXPECT_TRUE(espDumped);
  EXPECT_TRUE(markerFound);
}

TEST(TrapReport, WhenEveryNameIsTakenThereIsNoReportAndTheFaultEndsTheProcess) {
  TempFolder folder;
  const std::time_t now = std::time(nullptr);
  TakeNames(folder, now - 2, now + 120);  // the coming two minutes
  const std::size_t made = ReportFiles(folder.path()).size();
  const SSubjectRun run = RunSubject(folder, {"fault", "/ExcDump"});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;
  const std::vector<fs::path> files = ReportFiles(folder.path());
  EXPECT_EQ(files.size(), made);
  for (const fs::path& f : files) EXPECT_EQ(fs::file_size(f), 0u) << f;
}

TEST(TrapReport, ASecondFaultOnTheThreadInALaterSecondLeavesAnEmptyFileAndStatus3) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"twice"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  const std::vector<fs::path> files = ReportFiles(folder.path());
  ASSERT_EQ(files.size(), 2u);
  const bool firstIsEmpty = fs::file_size(files[0]) == 0;
  const fs::path& empty = files[firstIsEmpty ? 0 : 1];
  const fs::path& full = files[firstIsEmpty ? 1 : 0];
  EXPECT_EQ(fs::file_size(empty), 0u);
  const STrapReport r = ParseReport(FileBytes(full));
  EXPECT_EQ(r.exceptionNumber, XCPT_ACCESS_VIOLATION);
  STrapReport none;
  std::string why;
  EXPECT_EQ(TgReadTrapReport(FileBytes(empty), &none, &why), TrapReportRead::kEmpty);
}

// Between the functions a catching record holds the fault until the next second
// and passes it on: the records further out see it in a later second, when the
// report's name would be free. They write no second report and do not end the
// process; the fault ends it the system's way.
TEST(TrapReport, RecordsFurtherOutPassOnAnExceptionThatGotItsReport) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"slowchain"});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;
  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(folder.path(), &r));
  EXPECT_EQ(r.handlingName, "Innermost");
  EXPECT_EQ(ChainNames(r), (std::vector<std::string>{kLongName, "", "Outer", "main"}));
  EXPECT_EQ(r.chain[1].nameLength, 1u);  // the catching record: an empty name
}

// The names of the seconds up to the fault are taken, so the records inside the
// holding one find no place and pass the fault on; the next record outward,
// consulted once the time has moved on, writes the report.
TEST(TrapReport, WhenARecordFindsNoPlaceTheNextOneOutwardTriesAgain) {
  TempFolder folder;
  const std::time_t now = std::time(nullptr);
  TakeNames(folder, now - 2, now + 3);
  const std::size_t made = ReportFiles(folder.path()).size();
  const SSubjectRun run = RunSubject(folder, {"slowchain", std::to_string(now + 4)});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;
  const std::vector<fs::path> files = ReportFiles(folder.path());
  ASSERT_EQ(files.size(), made + 1);
  std::vector<BYTE> written;
  for (const fs::path& f : files) {
    if (fs::file_size(f) != 0) written = FileBytes(f);
  }
  const STrapReport r = ParseReport(written);
  EXPECT_EQ(r.handlingName, "Outer");
  EXPECT_EQ(ChainNames(r), (std::vector<std::string>{"main"}));
}

// The allocator's exception is raised, not a fault: its report has the raiser's
// registers, a module and memory areas all the same.
TEST(TrapReport, TheAllocatorsExceptionIsReportedWithTheRaisersRegisters) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"raise", "/ExcDump"});
  EXPECT_TRUE(KilledBy(run.status, SIGABRT)) << run.status;
  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(folder.path(), &r));
  EXPECT_EQ(r.exceptionNumber, XCPT_OUT_OF_MEMORY);
  EXPECT_EQ(r.handlerFlags, EH_NONCONTINUABLE);
  EXPECT_EQ(r.parameterCount, 2u);
  EXPECT_EQ(r.parameters[1], 1000u);
  EXPECT_EQ(r.valuesPresent, 1u);
  EXPECT_EQ(r.values[3], 1000u);
  const std::vector<std::string> names = ChainNames(r);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"Innermost", kLongName, "Outer", "main"}));
  EXPECT_EQ(r.modulePath, fs::canonical(TRAP_SUBJECT_BIN).string());
  EXPECT_EQ(r.registers[6].result, 0u);
  EXPECT_NE(r.registers[6].flags & PAG_EXECUTE, 0u);
  EXPECT_TRUE(StackHoldsEsp(r));
  EXPECT_NE(r.contextFlags & CONTEXT_FLOATING_POINT, 0u);
  EXPECT_EQ(r.floatEnvironment[0] & 0xFFFF, 0x037Fu);  // the x87 control word as the system sets it
  EXPECT_FALSE(r.memory.empty());
}

// A big block of 0xFFFFFFFF bytes in debug mode: 4 GiB and a page with its header,
// more than 32 bits hold. The report says what was asked for, in the exception's
// parameters and in the acting record's values, and never the size's low bits
// (0x1000).
TEST(TrapReport, ABigBlockPastThirtyTwoBitsIsReportedWithTheLengthAskedFor) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"bigalloc"});
  EXPECT_TRUE(KilledBy(run.status, SIGABRT)) << run.status;
  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(folder.path(), &r));
  EXPECT_EQ(r.exceptionNumber, XCPT_OUT_OF_MEMORY);
  ASSERT_EQ(r.parameterCount, 4u);
  EXPECT_EQ(r.parameters[0], 0u);
  EXPECT_EQ(r.parameters[1], 0xFFFFFFFFu);  // the length
  EXPECT_EQ(r.parameters[2], 0xFFFFFFFFu);  // the allocation size, past 32 bits
  EXPECT_EQ(r.handlingName, "AllocMem");
  EXPECT_EQ(r.valuesPresent, 1u);
  EXPECT_EQ(r.values[0], 0xFFFFFFFFu);
  EXPECT_EQ(r.values[1], 0xFFFFFFFFu);
  const std::vector<std::string> names = ChainNames(r);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"_TgMallocDebug", "TgBigMalloc", "main"}));
}

TEST(TrapReport, AFaultOnALibraryThreadNamesItsThreadAndTheStackItWasGiven) {
  TempFolder folder;
  const SSubjectRun run = RunSubject(folder, {"thread"});
  EXPECT_TRUE(KilledBy(run.status, SIGSEGV)) << run.status;
  STrapReport r;
  ASSERT_TRUE(TheOnlyReport(folder.path(), &r));
  EXPECT_GT(r.thread, 1u);
  EXPECT_LT(r.thread, 4096u);
  EXPECT_EQ(ChainNames(r), (std::vector<std::string>{kLongName, "Outer", "ThreadBody"}));
  EXPECT_TRUE(StackHoldsEsp(r));
  // At least the size asked for, less the guard (the C library may hand out a
  // larger cached stack).
  EXPECT_GE(r.stackEnd - r.stackLow, PlatformThreadStackSize(16384) - 16 * 4096);
}

}  // namespace
