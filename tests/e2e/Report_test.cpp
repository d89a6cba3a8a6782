// End-to-end: /REPORT:FILE rows against what the targets hold (two sources into
// one target, a cut list with labels that need quoting and a bext time
// reference, an append, an interrupt), the refusals that leave every file as it
// was, the report on standard output, and /QUIET.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/Klipster.h"

using namespace ktest;

namespace {

// The line that opens a report, and the text a file must begin with before /a adds rows to it.
// Expected reports are built by appending rows to it, so it includes its newline.
constexpr char kHeader[] = "target,label,source,first_frame,frames,start,end,target_frame,time_reference\n";

// One frame is 2 bytes and lasts 0.000125 s, so 16000 bytes of data make one second. The frame
// numbers and times expected below rest on this.
Format Mono8k() {
  Format f;
  f.channels = 1;
  f.rate = 8000;
  return f;
}

// Names only, in a set because directory_iterator gives no fixed order. It shows files that
// appeared or vanished; changed contents need a check of their own.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(Report, OneRowPerSourcePart) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Mono8k(), Pattern(16000)));       // 1 s
  WriteFile(dir / "b,c.wav", Canonical(Mono8k(), Pattern(24000, 1)));  // 1.5 s, a comma in its name
  // The braces tie each option to its own source: /st:0.25 applies to a alone and /cs:3 to "b,c"
  // alone.
  const RunResult r = dir.Run({"{", "a", "/st:0.25", "}", "{", "b,c", "/cs:3", "}", "out", "/report:r.csv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // 0.25 s is frame 2000, which leaves 6000 of a's 8000 frames. The second part therefore starts
  // at target frame 6000, and its 3 frames end at 3 / 8000 = 0.000375 s. Without a bext chunk the
  // last column stays empty.
  EXPECT_EQ(ReadText(dir / "r.csv"), std::string(kHeader) +
                                         "out.wav,,a.wav,2000,6000,0.250000,1.000000,0,\n"
                                         "out.wav,,\"b,c.wav\",0,3,0.000000,0.000375,6000,\n");
  // Appended to, the rows count what the target held before; /a appends them.
  const RunResult a = dir.Run({"a", "/d:0.5", "out", "/a", "/report:r.csv"});
  ASSERT_EQ(a.status, 0) << a.out;
  // The header is not repeated, and the new row starts at target frame 6003, the 6000 + 3 frames
  // of the first run.
  EXPECT_EQ(ReadText(dir / "r.csv"), std::string(kHeader) +
                                         "out.wav,,a.wav,2000,6000,0.250000,1.000000,0,\n"
                                         "out.wav,,\"b,c.wav\",0,3,0.000000,0.000375,6000,\n"
                                         "out.wav,,a.wav,0,4000,0.000000,0.500000,6003,\n");
}

TEST(Report, ACutListGivesARowPerClipWithItsLabelAndTimeReference) {
  TempDir dir;
  // A bext chunk whose time reference is 10 hours at 8000 frames per second.
  Bytes bext(602, 0);
  const std::uint64_t reference = 288000000;
  // In a bext chunk the time reference is a 64-bit number at offset 338, lowest byte first.
  for (int i = 0; i < 8; ++i) bext[338 + i] = static_cast<std::uint8_t>(reference >> (8 * i));
  WriteFile(dir / "take.wav", ChunkFile({{"bext", bext}, {"fmt ", FmtBody(Mono8k())}, {"data", Pattern(40000)}}));
  // The label of the first line holds a comma and quotes, so it is quoted with its inner quotes
  // doubled. In the second, 2.000063 s is frame 16000.504, which rounds to 16001 and leaves a clip
  // of one frame.
  WriteText(dir / "cuts.txt", "0.5,1.0,\"say \"\"hi\"\", then\"\n2.0,2.000063,x\n");
  const RunResult r = dir.Run({"take", "c", "/cuts:cuts.txt", "/report:r.csv", "/quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");  // no clip lines, progress or summary
  // Times are worked out from whole frames, so the second end reads 2.000125 and not the 2.000063
  // of the list. The time reference is the source's plus the first frame: 288000000 + 4000 =
  // 288004000. In file names each space, quote and comma of the label becomes an underscore, while
  // the label column keeps the text.
  EXPECT_EQ(ReadText(dir / "r.csv"), std::string(kHeader) +
                                         "c-001-say__hi___then.wav,\"say \"\"hi\"\", then\",take.wav,4000,4000,"
                                         "0.500000,1.000000,0,288004000\n"
                                         "c-002-x.wav,x,take.wav,16000,1,2.000000,2.000125,0,288016000\n");
}

TEST(Report, RefusalsWriteNothing) {
  // The report option has to be the last argument of each case, since the loop looks at
  // args.back() to decide whether out.wav must exist.
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string report;  // what r.csv holds before, "" for none
    std::string message;
  } cases[] = {
      {"an existing report", {"a", "out", "/report:r.csv"}, "old\n", "report r.csv already exists\n"},
      {"a foreign file to append to",
       {"a", "out", "/a", "/report:r.csv"},
       "a,b\n",
       "report r.csv does not begin with the report's header: can not append to it\n"},
      {"the source", {"a", "out", "/report:a.wav"}, "", "report a.wav is a file of the run itself\n"},
      {"the target", {"a", "out", "/o", "/report:out.wav"}, "", "report out.wav is a file of the run itself\n"},
      {"a folder it cannot be written in",
       {"a", "out", "/report:none/r.csv"},
       "",
       "report none/r.csv not written: rc = 3 (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so a report or target left by one cannot cause the refusal of
    // the next.
    TempDir dir;
    WriteFile(dir / "a.wav", Canonical(Mono8k(), Pattern(1600)));
    if (c.args.back() == "/report:out.wav") WriteText(dir / "out.wav", "keep");
    if (!c.report.empty()) WriteText(dir / "r.csv", c.report);
    // Taken after the case's files are written, so a difference later can only come from the run.
    const std::set<std::string> before = FilesIn(dir.path());
    const RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, 1);
    // The refusal is the whole output: no copy line comes before it, so the report is checked
    // before copying starts.
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(FilesIn(dir.path()), before);
    if (fs::exists(dir / "out.wav")) {
      EXPECT_EQ(ReadText(dir / "out.wav"), "keep");
    }
    if (!c.report.empty()) {
      EXPECT_EQ(ReadText(dir / "r.csv"), c.report);
    }
  }
}

TEST(Report, GoesToStandardOutputWithTheMessagesOnStandardError) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Mono8k(), Pattern(1600)));
  // A dash sends the report to standard output, which must then hold nothing but CSV, so that it
  // can be piped.
  const RunResult r = dir.Run({"a", "out", "/report:-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHeader) + "out.wav,,a.wav,0,800,0.000000,0.100000,0,\n");
  EXPECT_NE(r.err.find("copying file a.wav at sample 0"), std::string::npos) << r.err;
}

TEST(Report, AnInterruptWritesThePartWithTheFramesItsTargetHolds) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Mono8k(), Pattern(2000000)));
  WriteText(dir / "cuts.txt", "0 1 one\n0 100 two\n0 100 three\n");
  // The tiny buffer slows the copy. The loop polls until the second clip is past 4000 bytes, at
  // most 6000 times with pauses of 0.01 s, so about a minute, and then interrupts. The exit status
  // goes through a file because the run is a background job.
  const std::string command = ShellQuote(KLIPSTER_BIN) +
                              " a.wav c /cuts:cuts.txt /buffer:2 /report:r.csv >run.txt 2>&1 </dev/null & pid=$!; "
                              "i=0; while [ $i -lt 6000 ] && [ \"$(stat -c %s c-002-two.wav 2>/dev/null || echo 0)\" "
                              "-le 4000 ]; do sleep 0.01; i=$((i+1)); done; kill -INT $pid; wait $pid; echo $? "
                              ">status.txt";
  dir.Shell(command);
  // 130 is 128 plus 2, the number of SIGINT.
  EXPECT_EQ(ReadText(dir / "status.txt"), "130\n");
  const Bytes second = ReadFile(dir / "c-002-two.wav");
  // Where the interrupt falls differs from run to run, so the expected row is computed from the
  // file. That needs a header that agrees with the file's length.
  ASSERT_TRUE(HeaderMatchesLength(second));
  const std::uint64_t frames = (second.size() - 44) / 2;
  const std::string report = ReadText(dir / "r.csv");
  // The end in microseconds, rounded to the nearest: 8001 frames give 1000125.
  const std::string micro = std::to_string((2 * frames * 1000000 + 8000) / 16000);
  // Pads the fraction to six digits: 1000125 becomes "1." + "000" + "125".
  const std::string end = std::to_string(std::stoull(micro) / 1000000) + "." +
                          std::string(6 - std::to_string(std::stoull(micro) % 1000000).size(), '0') +
                          std::to_string(std::stoull(micro) % 1000000);
  EXPECT_EQ(report, std::string(kHeader) + "c-001-one.wav,one,a.wav,0,8000,0.000000,1.000000,0,\n" +
                        "c-002-two.wav,two,a.wav,0," + std::to_string(frames) + ",0.000000," + end + ",0,\n");
  EXPECT_FALSE(fs::exists(dir / "c-003-three.wav"));
}

TEST(Quiet, LeavesOutTheCopyLinesButNotTheErrors) {
  TempDir dir;
  WriteFile(dir / "a.wav", Canonical(Mono8k(), Pattern(1600), 3200));  // ends early
  const RunResult r = dir.Run({"a", "out", "/quiet", "/fi:0.05"});
  EXPECT_EQ(r.status, 1);
  // The message keeps its leading newline even though /quiet leaves no progress line before it.
  EXPECT_EQ(r.out, "\nfile a.wav ends early: 1600 of 3200 bytes copied\n");
  // /quiet does not silence what /v was asked to show.
  const RunResult v = dir.Run({"a", "/v", "/quiet"});
  EXPECT_NE(v.out.find("file size"), std::string::npos);
}

}  // namespace
