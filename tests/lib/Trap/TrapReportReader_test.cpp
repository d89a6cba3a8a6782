// The reader: the parser on reports the subject leaves, on every cut of one and on
// foreign bytes, and build/trapview on each kind of file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TrapSubjectRun.h"
#include "lib/Trap/TrapReportReader.h"
#include "support/TempFolder.h"
#include "support/TrapReports.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A file that can't be opened gives the same empty string as an empty one. Binary mode keeps the
// bytes as they are.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const fs::path& file, const std::vector<BYTE>& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // another program is started on it. No bytes still make an empty file.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct SShellRun {
  // Stays -1 if the shell didn't exit normally, so it can't be taken for one of the expected
  // statuses.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a command by the shell in the folder, its output and errors into files.
SShellRun Shell(const TempFolder& folder, const std::string& command) {
  const fs::path out = folder / ".out";
  const fs::path err = folder / ".err";
  // The command goes in as it stands, so the caller quotes its parts. The redirections belong to
  // the command, not to the cd before it.
  const std::string line =
      "cd '" + folder.path().string() + "' && " + command + " >'" + out.string() + "' 2>'" + err.string() + "'";
  SShellRun run;
  const int status = std::system(line.c_str());
  // std::system returns a wait status, not the exit code: on Linux an exit with 1 comes back as
  // 256 and has to be unpacked.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// The argument is quoted as one word and needn't be a file; the option tests pass "--help" and the
// like through here.
SShellRun TrapView(const TempFolder& folder, const fs::path& file) {
  return Shell(folder, std::string("'") + TRAPVIEW_BIN + "' '" + file.string() + "'");
}

// One report of the subject's null write, with or without memory blocks.
std::vector<BYTE> SubjectReport(const TempFolder& folder, const std::vector<std::string>& args) {
  RunSubject(folder, args);
  const std::vector<fs::path> files = ReportFiles(folder.path());
  // An EXPECT, because an ASSERT can't be used in a function that returns a value. On failure the
  // caller may get an empty vector and has to cope with it.
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? std::vector<BYTE>{} : FileBytes(files[0]);
}

TEST(TrapView, PrintsTheReportWithTheChainTheModuleAndAnAddr2lineLineThatFindsTheFault) {
  TempFolder folder;
  RunSubject(folder, {"fault", "/ExcDump"});
  const std::vector<fs::path> files = ReportFiles(folder.path());
  ASSERT_EQ(files.size(), 1u);
  const STrapReport r = ParseReport(FileBytes(files[0]));
  const SShellRun view = TrapView(folder, files[0]);
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_EQ(view.err, "");
  // Ties the program's output to the library's text byte for byte; the searches below then check
  // that this text says the right things.
  EXPECT_EQ(view.out, "trap report " + files[0].string() + "\n" + TgTrapReportText(r));

  const std::string& text = view.out;
  for (const std::string& line :
       {"program       " + folder.path().string() + "/trap_subject\n", std::string("arguments     fault /ExcDump\n"),
        std::string("thread        1, "), std::string("exception     C0000005 access violation\n"),
        std::string("  (write to address 00000000)\n"), "module        " + r.modulePath + "\n",
        std::string("Addresses are the low 32 bits")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The chain innermost first, the acting record on top.
  std::size_t at = 0;
  // Each search starts where the last name was found, so the names must appear in this order and
  // not merely somewhere in the text.
  for (const std::string name : {"\"Innermost\"", "\"TrapSubject::AFunctionNamed34Chars\"", "\"Outer\"", "\"main\""}) {
    at = text.find("\n  " + name, at);
    ASSERT_NE(at, std::string::npos) << name;
  }
  // The newline in the pattern counts only headings at the start of a line, not the words
  // elsewhere.
  std::size_t blocks = 0;
  for (std::size_t p = text.find("\nmemory at "); p != std::string::npos; p = text.find("\nmemory at ", p + 1))
    ++blocks;
  EXPECT_EQ(blocks, r.memory.size());

  // The printed command names the source line of the null write.
  const std::size_t command = text.find("addr2line -e ");
  ASSERT_NE(command, std::string::npos);
  // Cuts the command out up to the end of its line and runs it just as a user would paste it. Only
  // the source file's name is looked for, so moving the faulting line doesn't matter.
  const std::string addr2line = text.substr(command, text.find('\n', command) - command);
  const SShellRun resolved = Shell(folder, addr2line);
  EXPECT_NE(resolved.out.find("trap_subject.cpp:"), std::string::npos) << addr2line << "\n" << resolved.out;
}

TEST(TrapReportReader, EveryCutOfAReportIsCutShortAndReadOnlyAsFarAsItGoes) {
  TempFolder folder;
  const std::vector<BYTE> whole = SubjectReport(folder, {"fault"});
  ASSERT_FALSE(whole.empty());
  // Length 0 is an empty report, 1 to 3 bytes are too few to be known as a report, and from 4 on
  // the answer is "cut short". That holds between blocks too: block 1 has a 4-byte length field
  // and 148 bytes, so a cut at 152 ends exactly behind it, yet the later blocks are missing.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // A copy of exactly this length: the sanitizers see any read past it.
    const std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    STrapReport r;
    std::string why;
    const TrapReportRead result = TgReadTrapReport(cut, &r, &why);
    const TrapReportRead expected = length == 0  ? TrapReportRead::kEmpty
                                    : length < 4 ? TrapReportRead::kNotAReport
                                                 : TrapReportRead::kCutShort;
    ASSERT_EQ(result, expected) << "cut at " << length << ": " << why;
  }
}

TEST(TrapReportReader, AMemoryBlockCutAnywhereIsCutShort) {
  TempFolder folder;
  const std::vector<BYTE> whole = SubjectReport(folder, {"fault", "/ExcDump"});
  const STrapReport r = ParseReport(whole);
  ASSERT_FALSE(r.memory.empty());
  for (const STrapReportBlock& b : r.blocks) {
    if (b.number != 9) continue;
    // The numbers are bytes kept of the block: 2 ends inside the 4-byte length field, 11 and 13
    // inside the 12-byte head behind it. As the length doesn't count its own field, b.length - 1
    // ends 5 bytes before the block does.
    for (std::size_t inside : {std::size_t{2}, std::size_t{11}, std::size_t{13}, std::size_t{b.length - 1}}) {
      const std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(b.offset + inside));
      STrapReport partial;
      std::string why;
      EXPECT_EQ(TgReadTrapReport(cut, &partial, &why), TrapReportRead::kCutShort) << b.offset << "+" << inside;
    }
  }
}

// Puts a 32-bit value into a copy of the bytes.
std::vector<BYTE> With32(std::vector<BYTE> bytes, std::size_t offset, ULONG value) {
  // Lowest byte first, as the report stores its numbers: 272 (0x110) becomes 10 01 00 00. The
  // vector is taken by value, so the caller's report stays whole for the next case.
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
  return bytes;
}

TEST(TrapReportReader, BytesWithoutTheLayoutOfAReportAreNotAReport) {
  TempFolder folder;
  const std::vector<BYTE> report = SubjectReport(folder, {"fault", "/ExcDump"});
  const STrapReport r = ParseReport(report);
  // A run of "fault" has ten blocks before the memory: 1 to 5, three of number 6, then 7 and 8.
  // Index 10 is therefore the first memory block, and at least eleven blocks must be there.
  ASSERT_GE(r.blocks.size(), 11u);
  // A module block has length 273, so the 272 written here below is one off.
  const std::size_t module = r.blocks[1].offset;
  const std::size_t command = r.blocks[2].offset;
  // The length counts a 12-byte head and the data. So 11 is one byte short of the head, and 65536
  // + 13 means one data byte more than a block may hold.
  const std::size_t memory = r.blocks[10].offset;
  const std::string wav = "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00";
  const struct {
    const char* name;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"three bytes", {'a', 'b', 'c'}},
      {"a WAV file", std::vector<BYTE>(wav.begin(), wav.end())},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"another format number", With32(report, 4, 7)},
      {"a module block of another length", With32(report, module, 272)},
      {"a command line without its final NUL",
       [&] {
         std::vector<BYTE> b = report;
         // The content starts 4 bytes past the block's offset, behind the length field, so this is
         // its last byte, the NUL.
         b[command + 4 + r.blocks[2].length - 1] = 'x';
         return b;
       }()},
      {"a memory block shorter than its head", With32(report, memory, 11)},
      {"a memory block of more than 65536 bytes", With32(report, memory, 65536 + 13)},
  };
  for (const auto& c : cases) {
    STrapReport parsed;
    std::string why;
    EXPECT_EQ(TgReadTrapReport(c.bytes, &parsed, &why), TrapReportRead::kNotAReport) << c.name;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; the reason that follows is left open.
    EXPECT_EQ(why.rfind("not a trap report: ", 0), 0u) << c.name << ": " << why;
  }
}

TEST(TrapView, RefusesAnEmptyACutShortAndAForeignFileWithStatus1) {
  TempFolder folder;
  const std::vector<BYTE> report = SubjectReport(folder, {"fault"});
  const struct {
    const char* file;
    std::vector<BYTE> bytes;
    const char* message;
  } cases[] = {
      {"empty.EXC", {}, "empty report file"},
      {"cut.EXC", std::vector<BYTE>(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(report.size() / 2)),
       "report cut short"},
      {"t.wav", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a trap report"},
  };
  for (const auto& c : cases) {
    WriteBytes(folder / c.file, c.bytes);
    const SShellRun view = TrapView(folder, folder / c.file);
    EXPECT_EQ(view.status, 1) << c.file;
    // Nothing may reach standard output for a refused file, not even the readable first half of
    // the cut report.
    EXPECT_EQ(view.out, "") << c.file;
    EXPECT_EQ(view.err.rfind(std::string("trapview: ") + (folder / c.file).string() + ": " + c.message, 0), 0u)
        << view.err;
  }
  // This file was never made, so opening it fails, with the same status as an unreadable report.
  const SShellRun missing = TrapView(folder, folder / "missing.EXC");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("can not open"), std::string::npos);
}

TEST(TrapView, HelpAndVersionGoToStandardOutputWithStatus0AndAnyOtherArgumentIsAFile) {
  TempFolder folder;
  const struct {
    const char* argument;
    const char* firstLine;
  } cases[] = {
      {"--help", "usage: trapview FILE.EXC\n"},
      {"-h", "usage: trapview FILE.EXC\n"},
      {"--version", "trapview 1.10\n"},
  };
  for (const auto& c : cases) {
    const SShellRun view = TrapView(folder, c.argument);
    EXPECT_EQ(view.status, 0) << c.argument;
    EXPECT_EQ(view.err, "") << c.argument;
    // The 1 added takes in the newline. If there were none, npos + 1 wraps to 0 and the empty
    // string fails the comparison.
    EXPECT_EQ(view.out.substr(0, view.out.find('\n') + 1), c.firstLine) << c.argument;
  }
  EXPECT_EQ(TrapView(folder, "-h").out, TrapView(folder, "--help").out);
  EXPECT_EQ(TrapView(folder, "--version").out, "trapview 1.10\n");
  // Options are matched whole and by case. These near misses are taken as file names, and since
  // the command runs in the fresh folder no such file exists there.
  for (const char* file : {"--helpx", "-H", "--Version"}) {
    const SShellRun view = TrapView(folder, file);
    EXPECT_EQ(view.status, 1) << file;
    EXPECT_EQ(view.err, std::string("trapview: can not open ") + file + "\n");
  }
}

}  // namespace
