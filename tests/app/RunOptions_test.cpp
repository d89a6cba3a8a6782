// Command lines read into the options of a run: which names are sources and
// which the target, the range records each source gets, the open mode made from
// /o and /a, the copy settings, fades and cut-list values; and the refusals.
#include "app/RunOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "app/CommandLines.h"
#include "app/SourceList.h"

namespace {

using apptest::ReadLine;

// A source as "name[ss=.. cs=.. ...]" with the range values it was given.
std::string Describe(const SSrcOpt& s) {
  std::string out = s.name;
  const auto add = [&out](const char* what, std::uint64_t v) {
    if (v != kNotGiven) out += std::string(" ") + what + "=" + std::to_string(v);
  };
  add("ss", s.startSample);
  add("es", s.endSample);
  add("cs", s.countSample);
  add("sb", s.startByte);
  add("cb", s.countByte);
  if (s.startTime != kTimeNotGiven) out += " st=" + std::to_string(s.startTime);
  if (s.noReadCache != 0) out += " norc";
  return out;
}

std::string Sources(const SRunOptions& options) {
  std::string out;
  for (ULONG i = 0; i < options.sources.GetCount(); ++i) {
    if (i != 0) out += " | ";
    out += Describe(SourceAt(options.sources, i));
  }
  return out;
}

TEST(RunOptions, NamesRangesAndSwitchesOfALine) {
  const struct {
    const char* line;
    const char* sources;
    const char* target;
    ETargetMode mode;
  } rows[] = {
      {"a b", "a.wav", "b.wav", ETargetMode::kCreate},
      {"a + b c /o", "a.wav | b.wav", "c.wav", ETargetMode::kOverwrite},
      {"a b /a", "a.wav", "b.wav", ETargetMode::kAppend},
      {"a b /o /a", "a.wav", "b.wav", ETargetMode::kAppend},  // refused by the checks, not here
      // Options outside braces belong to the last source named outside braces.
      {"a /cs:10 + b out", "a.wav | b.wav cs=10", "out.wav", ETargetMode::kCreate},
      {"a /ss:5 b", "a.wav ss=5", "b.wav", ETargetMode::kCreate},
      {"{ a /cs:10 } { b /ss:500 /cs:20 } out", "a.wav cs=10 | b.wav ss=500 cs=20", "out.wav", ETargetMode::kCreate},
      {"a+b c /norc /sb:7", "a.wav | b.wav sb=7 norc", "c.wav", ETargetMode::kCreate},
      {"d.x/take e.y/clip", "d.x/take.wav", "e.y/clip.wav", ETargetMode::kCreate},
      {"a b /st:1.5", "a.wav st=1.500000", "b.wav", ETargetMode::kCreate},
      {"a b c /v", "a.wav | b.wav | c.wav", "", ETargetMode::kCreate},
      {"take calls/ /cuts:l.txt", "take.wav", "calls/", ETargetMode::kCreate},
      // "-" is standard input or output: no ".wav", in braces too.
      {"- out", "-", "out.wav", ETargetMode::kCreate},
      {"a -", "a.wav", "-", ETargetMode::kCreate},
      {"- - /st:1", "- st=1.000000", "-", ETargetMode::kCreate},
      {"a+- out", "a.wav | -", "out.wav", ETargetMode::kCreate},
      {"{ - /cs:10 } { b } -", "- cs=10 | b.wav", "-", ETargetMode::kCreate},
      {"- hour /split:60", "-", "hour.wav", ETargetMode::kCreate},
      {"- /v", "-", "", ETargetMode::kCreate},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    SRunOptions options;
    ASSERT_EQ(ReadLine(row.line, options), "");
    EXPECT_EQ(Sources(options), row.sources);
    EXPECT_STREQ(options.target.GetSize() != 0 ? options.target.Text() : "", row.target);
    EXPECT_EQ(options.switches.openMode, row.mode);
  }
}

TEST(RunOptions, SettingsFadesAndCutListValues) {
  SRunOptions options;
  ASSERT_EQ(ReadLine("a b /buffer:1024 /async /fi:0.5 /fo:2 /meta /nowc /pr:1.3", options), "");
  EXPECT_EQ(options.copy.bufferSize, 1024u);
  EXPECT_TRUE(options.copy.async);
  EXPECT_EQ(options.fadeIn.seconds, 0.5);
  EXPECT_EQ(options.fadeOut.seconds, 2.0);
  EXPECT_EQ(options.meta, 1u);
  EXPECT_EQ(options.switches.noWriteCache, 1u);
  EXPECT_EQ(options.priorityGiven, 1u);
  EXPECT_EQ(options.priority.priorityClass, 1u);
  EXPECT_EQ(options.priority.delta, 3u);
  EXPECT_FALSE(options.IsCutList());

  SRunOptions defaults;
  ASSERT_EQ(ReadLine("a b", defaults), "");
  EXPECT_EQ(defaults.copy.bufferSize, kDefaultBufferSize);
  EXPECT_FALSE(defaults.copy.async);
  EXPECT_FALSE(defaults.fadeIn.Given());

  SRunOptions split;
  ASSERT_EQ(ReadLine("day hour /split:1:00:00", split), "");
  EXPECT_TRUE(split.IsCutList());
  EXPECT_STREQ(split.splitTime.Text(), "1:00:00");
  EXPECT_STREQ(split.target.Text(), "hour.wav");  // the clip names drop the .wav again
}

TEST(RunOptions, RefusalsOfTheLine) {
  const struct {
    const char* line;
    const char* message;
  } rows[] = {
      {"a b c", "!target file already specified"},
      {"a out/", "!no file name in out/"},
      {"a b /ss:12.5", "!invalid number \"12.5\""},
      {"a b /st:1,5", "!invalid time \"1,5\""},
      {"a b /buffer:0", "!invalid number \"0\""},
      {"a b /pr:5", "!invalid number \"5\""},
      {"a b /split:x", "!invalid time \"x\""},
      {"a b -:x", "!unknown parameter \"/\""},  // "-:" is an option, as every word but a lone "-"
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    SRunOptions options;
    EXPECT_EQ(ReadLine(row.line, options), row.message);
  }
}

}  // namespace
