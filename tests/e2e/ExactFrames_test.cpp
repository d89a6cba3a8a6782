// End-to-end: clips start on the frames the user marked. Labels placed on known
// frames and exported with 6 decimals land on those frames at 44.1, 48 and
// 96 kHz; times typed exactly on a frame start there (0.7 s at 44100 is frame
// 30870); messages quote values as typed; and cut lists under hostile input (a
// header that promises more than the file holds, whatever stands at a clip's
// name, a list without line feeds, control bytes) are refused or planned
// truthfully before anything is written.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/Klipster.h"

using namespace ktest;

namespace {

// 16-bit mono frames that tell their number: frame k holds k mod 65536.
Bytes NumberedMono(std::uint64_t frames) {
  Bytes b;
  b.reserve(frames * 2);
  for (std::uint64_t k = 0; k < frames; ++k) Put16(b, static_cast<std::uint32_t>(k & 0xFFFF));
  return b;
}

Format Mono(std::uint32_t rate) {
  Format f;
  f.channels = 1;
  f.rate = rate;
  return f;
}

// The first frame number a clip holds (its first sample).
std::uint64_t FirstFrameOf(const Bytes& clip) { return Get16(clip, 44); }

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A label on frame p as an editor exports it: p / rate with 6 decimals, rounded.
std::string LabelTime(std::uint64_t p, std::uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(p) / rate);
  return text;
}

TEST(ExactFrames, LabelsExportedWithSixDecimalsLandOnTheirFrames) {
  for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    TempDir dir;
    const std::uint64_t frames = 2 * rate + 1000;  // 65536 frames at most tell their number
    WriteFile(dir / "take.wav", Canonical(Mono(rate), NumberedMono(frames)));
    // 40 regions of 100 frames on frames where the rounding of 6 decimals goes
    // both ways.
    std::vector<std::uint64_t> starts;
    std::string list;
    for (std::uint64_t i = 1; i <= 40; ++i) {
      const std::uint64_t p = i * 1597 % 65000 + 1;
      starts.push_back(p);
      list += LabelTime(p, rate) + "\t" + LabelTime(p + 100, rate) + "\n";
    }
    WriteText(dir / "labels.txt", list);
    const RunResult r = dir.Run({"take", "c", "/cuts:labels.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "c-%03zu.wav", i + 1);
      const Bytes clip = ReadFile(dir / name);
      EXPECT_EQ(FirstFrameOf(clip), starts[i]) << name;
      EXPECT_EQ(clip.size(), 44u + 200u) << name;
    }
  }
}

TEST(ExactFrames, TimesTypedOnAFrameStartThere) {
  TempDir dir;
  WriteFile(dir / "in.wav", Canonical(Mono(44100), NumberedMono(65536)));
  const struct {
    const char* start;
    std::uint64_t frame;
  } cases[] = {{"0.7", 30870}, {"1.1", 48510}, {"0.3", 13230}, {"0:00:01.2", 52920}, {"1.4", 61740}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const RunResult r = dir.Run({"in", "out", "/o", std::string("/st:") + c.start, "/cs:10"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("at sample " + std::to_string(c.frame) + ","), std::string::npos) << r.out;
    EXPECT_EQ(FirstFrameOf(ReadFile(dir / "out.wav")), c.frame);
  }
  // A fade of a time exactly on a frame counts that frame: 0.7 s of fade-in
  // gives frame 30869 the gain 999 and frame 30870 (the first one behind it) its
  // own value.
  const RunResult f = dir.Run({"in", "out", "/o", "/cs:30871", "/fi:0.7"});
  ASSERT_EQ(f.status, 0) << f.out;
  const Bytes faded = ReadFile(dir / "out.wav");
  EXPECT_EQ(Get16(faded, 44 + 2 * 30870), 30870u);
  EXPECT_EQ(Get16(faded, 44 + 2 * 30869), 30869u * 999 / 1000);
}

TEST(ExactFrames, MessagesQuoteValuesAsTyped) {
  TempDir dir;
  WriteFile(dir / "in.wav", Canonical(Mono(8000), NumberedMono(8000)));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"in", "out", "/st:", "5.x"}, "Error in  5.x\n"},
      {{"in", "out", "/ss:04294967296"}, "invalid number \"04294967296\"\n"},
      {{"in", "out", "/st:0.1234567890123456789"}, "time 0.1234567890123456789 has more than 18 decimals\n"},
      {{"in", "out", "/split:0.1234567890123456789"}, "time 0.1234567890123456789 has more than 18 decimals\n"},
      {{"in", "out", "/cs:" + std::string(100, '7') + "x"}, "invalid number \"" + std::string(80, '7') + "...\"\n"},
      {{"in", "calls", "/cuts:my labels.csv"},
       "option /cuts:my labels.csv holds a blank: name the file without blanks, or through a link\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message + "klipster --help shows the usage\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.wav"}));
  }
}

TEST(HostileLists, AHeaderThatPromisesMoreIsCutToTheFileOnce) {
  TempDir dir;
  // The header says 20 seconds, the file holds 2.
  WriteFile(dir / "in.wav", Canonical(Mono(8000), NumberedMono(16000), 320000));
  const RunResult r = dir.Run({"in", "p", "/split:1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find("file in.wav ends early: 32000 of 320000 bytes of sample data are there\n"), 0u) << r.out;
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.wav", "p-001.wav", "p-002.wav"}));
  EXPECT_NE(r.out.find("\n2 of 2 clips written, 16000 frames, 00:00:02.000\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ends early"), r.out.rfind("ends early")) << r.out;
}

TEST(HostileLists, WhateverStandsAtAClipsNameIsRefusedFirst) {
  const struct {
    const char* label;
    bool overwrite;
    const char* message;
  } cases[] = {
      {"folder", false, "file c-002.wav already exists\n"},
      {"fifo", false, "file c-002.wav already exists\n"},
      {"dangling", false, "file c-002.wav already exists\n"},
      {"folder", true, "file c-002.wav is not a regular file\n"},
      {"fifo", true, "file c-002.wav is not a regular file\n"},
      {"dangling", true, "file c-002.wav is not a regular file\n"},
      {"link", true, "file c-002.wav is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.overwrite ? " /o" : ""));
    TempDir dir;
    WriteFile(dir / "in.wav", Canonical(Mono(8000), NumberedMono(8000)));
    WriteText(dir / "outside.txt", "keep");
    const std::string kind = c.label;
    if (kind == "folder") fs::create_directory(dir / "c-002.wav");
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo((dir / "c-002.wav").c_str(), 0600), 0);
    }
    if (kind == "dangling") fs::create_symlink(dir / "gone.wav", dir / "c-002.wav");
    if (kind == "link") fs::create_symlink(dir / "outside.txt", dir / "c-002.wav");
    const std::set<std::string> before = FilesIn(dir.path());
    std::vector<std::string> args{"in", "c", "/split:0.25"};
    if (c.overwrite) args.push_back("/o");
    const RunResult r = dir.Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(FilesIn(dir.path()), before);
    EXPECT_EQ(ReadText(dir / "outside.txt"), "keep");
  }
}

TEST(HostileLists, AListWithoutLineFeedsIsRefusedAtItsLine) {
  TempDir dir;
  WriteFile(dir / "in.wav", Canonical(Mono(8000), NumberedMono(8000)));
  WriteText(dir / "l.txt", "0.1\t0.2\n" + std::string(200000, '1'));
  const RunResult r = dir.Run({"in", "c", "/cuts:l.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "l.txt:2: line longer than 65536 bytes\n");
  const RunResult zero = dir.Run({"in", "c", "/cuts:/dev/zero"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.out, "/dev/zero:1: line longer than 65536 bytes\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"in.wav", "l.txt"}));
}

TEST(HostileLists, FieldsAreQuotedByTheOneRule) {
  TempDir dir;
  WriteFile(dir / "in.wav", Canonical(Mono(8000), NumberedMono(8000)));
  std::string field = "1";
  field += '\0';
  field += "\x1b[31m";
  WriteText(dir / "l.txt", "0.1\t0.2\n" + field + "\t0.5\n0.3\t" + std::string(60000, '9') + "x\n");
  const RunResult r = dir.Run({"in", "c", "/cuts:l.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "l.txt:2: invalid time \"1\\x00\\x1B[31m\"\n");
  WriteText(dir / "m.txt", "0.3\t" + std::string(60000, '9') + "x\n");
  const RunResult m = dir.Run({"in", "c", "/cuts:m.txt"});
  EXPECT_EQ(m.out, "m.txt:1: invalid time \"" + std::string(80, '9') + "...\"\n");
}

}  // namespace
