// Cut lists and fixed-length pieces resolved to clips of a source of 8000 frames
// per second and 10 seconds: the separators and labels of a line, selection
// tables, split points, the lines that are skipped, and every refusal with the
// line it names. Frames are the frame nearest to rate times the time as typed,
// halves up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CutList.h"
#include "app/ListReads.h"
#include "lib/Mem/CString.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"
#include "wave/CWave.h"

namespace {

using namespace testsupport;

constexpr std::uint32_t kRate = 8000;
constexpr std::uint64_t kFrames = 80000;

using listtest::Shown;

void Replace(std::string& text, const std::string& token, const std::string& name) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + name.size()))
    text.replace(at, token.size(), name);
}

// A 16-bit mono source of kFrames frames and the list file the cases write.
class CutListTest : public ::testing::Test {
protected:
  CutListTest() {
    Format f;
    f.channels = 1;
    f.rate = kRate;
    WriteFile(sourcePath, Canonical(f, Pattern(kFrames * 2)));
  }

  // A message with "{list}" and "{source}" in place of the two names.
  std::string Named(std::string text) const {
    Replace(text, "{list}", listPath);
    Replace(text, "{source}", sourcePath);
    return text;
  }

  TempFolder folder;
  const std::string sourcePath = (folder / "take.wav").string();
  const std::string listPath = (folder / "cuts.txt").string();
};

struct ListCase {
  const char* name;
  std::string list;
  std::vector<SClip> clips;
  const char* refusal;  // null when the list is taken
};

TEST_F(CutListTest, ReadsListsIntoClipsOrRefusesTheLineAtFault) {
  const std::string bom = "\xEF\xBB\xBF";
  const ListCase cases[] = {
      // Lines of START END LABEL.
      {"tab, the label with blanks", "1.5\t2.75\tbird call\n", {{12000, 10000, "bird call"}}, nullptr},
      {"comma, blanks around the fields dropped but behind the label",
       "1 , 2 ,  a label \n",
       {{8000, 8000, "a label "}},
       nullptr},
      {"comma, the label keeps further commas",
       "0.5,1,call, second try\n",
       {{4000, 4000, "call, second try"}},
       nullptr},
      {"a tab wins over a comma", "1\t2\tone, two\n", {{8000, 8000, "one, two"}}, nullptr},
      {"blanks, runs of them", "  1   2   bird  call  \n", {{8000, 8000, "bird  call  "}}, nullptr},
      {"ranges in list order, overlapping", "5\t6\n1\t9\tlong\n", {{40000, 8000, ""}, {8000, 64000, "long"}}, nullptr},
      {"an end past the source is cut to it", "9\t12\n", {{72000, 8000, "", true}}, nullptr},
      {"time forms, exact frames",
       "0.3\t0.6\n0:01.5\t0:00:02\n0.0001\t1\n0.00006\t0.0000625\n",
       {{2400, 2400, ""}, {12000, 4000, ""}, {1, 7999, ""}, {0, 1, ""}},
       nullptr},
      // Selection tables.
      {"a selection listed once per view is one clip",
       "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation\n"
       "1\tWaveform 1\t1\t1.0\t2.0\tcall\n"
       "1\tSpectrogram 1\t1\t1.0\t2.0\tcall\n"
       "2\tWaveform 1\t1\t3.0\t4.5\t\n"
       "2\tSpectrogram 1\t1\t3.0\t4.5\t\n",
       {{8000, 8000, "call"}, {24000, 12000, ""}},
       nullptr},
      {"a table without Selection keeps repeated lines, the header behind comments",
       "# exported\n\nEnd Time (s)\tBegin Time (s)\n2\t1\n2\t1\n",
       {{8000, 8000, ""}, {8000, 8000, ""}},
       nullptr},
      {"a table line without its end",
       "Begin Time (s)\tEnd Time (s)\n1\n",
       {},
       "{list}:2: no Begin Time (s) or End Time (s) in this line"},
      {"a header only counts on the first line",
       "1\t2\nBegin Time (s)\tEnd Time (s)\n",
       {},
       "{list}:2: invalid time \"Begin Time (s)\""},
      // Split points.
      {"unsorted points, each piece named by the point that starts it",
       "3\t3\tthird\n1\t1\tfirst\n6\n",
       {{0, 8000, ""}, {8000, 16000, "first"}, {24000, 24000, "third"}, {48000, 32000, ""}},
       nullptr},
      {"a point at 0 names the first piece",
       "0,,intro\n5,5,main\n",
       {{0, 40000, "intro"}, {40000, 40000, "main"}},
       nullptr},
      {"two points on one frame", "4\n2\n2.00001\n", {}, "{list}:3: the piece this point starts has no frames"},
      {"two points at 0", "0\n0\n", {}, "{list}:2: the piece this point starts has no frames"},
      {"a point among ranges",
       "1\t2\n3\t3\n",
       {},
       "{list}:2: a point among ranges: a list holds either ranges or split points"},
      {"a range among points",
       "3\n1\t2\n",
       {},
       "{list}:2: a range among points: a list holds either ranges or split points"},
      // Clips the source cannot give and fields that are no times.
      {"a start at the end",
       "10\t11\n",
       {},
       "{list}:1: start 00:00:10.000 lies at or past the end of file {source}, which holds 80000 frames"},
      {"a point past the end",
       "1\n12\n",
       {},
       "{list}:2: start 00:00:12.000 lies at or past the end of file {source}, which holds 80000 frames"},
      {"an end before the start, the fields as typed",
       "# one\n\n1\t2\n5 , 4.0\n",
       {},
       "{list}:4: end 4.0 lies before start 5"},
      {"a clip without frames",
       "1.0001\t1.0001249\n",
       {},
       "{list}:1: the clip has no frames at 8000 frames per second"},
      {"a time that is no time", "1\t2\n1.5s\t2\n", {}, "{list}:2: Error in 1.5s"},
      {"a first line that is no time but holds a letter is a header",
       "start,end,label\n1,2,\"a, \"\"quoted\"\" label\"\n\"3\",\"4\" ,x\n",
       {{8000, 8000, "a, \"quoted\" label"}, {24000, 8000, "x"}},
       nullptr},
      {"a header of blanks", "Start End Label\n1 2 a\n", {{8000, 8000, "a"}}, nullptr},
      {"a first line that is no time and holds no letter", "1,5:::\n", {}, "{list}:1: too many ':' in 5:::"},
      {"labels of a tab list keep their quotes", "1\t2\t\"as is\"\n", {{8000, 8000, "\"as is\""}}, nullptr},
      {"control bytes in a field are quoted", "1\t2\n\x1b[2J\t3\n", {}, "{list}:2: invalid time \"\\x1B[2J\""},
      {"an empty first field", ",2.0\n", {}, "{list}:1: invalid time \"\""},
      // Lines as files have them.
      {"CRLF and a byte-order mark",
       bom + "1\t2\tcall\r\n3\t4\r\n",
       {{8000, 8000, "call"}, {24000, 8000, ""}},
       nullptr},
      {"a byte-order mark before a table's header",
       bom + "Begin Time (s)\tEnd Time (s)\r\n1\t2\r\n",
       {{8000, 8000, ""}},
       nullptr},
      {"comments, \\ lines and lines of blanks are skipped",
       "# take 1\n1.5\t2.5\tcall\n\\\t2000.000000\t8000.000000\n   \n\t\n",
       {{12000, 8000, "call"}},
       nullptr},
      {"an empty list", "", {}, "{list}: holds no clips"},
      {"only comments", "# nothing yet\n\n", {}, "{list}: holds no clips"},
      {"a table's header alone", "Begin Time (s)\tEnd Time (s)\tAnnotation\n", {}, "{list}: holds no clips"},
  };
  const CWave source(SOpenSource{sourcePath.c_str()});
  ASSERT_EQ(source.FrameCount(), kFrames);
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(listPath, Bytes(c.list.begin(), c.list.end()));
    try {
      const std::vector<SClip> clips = ReadCutList(listPath.c_str(), ListSourceOf(source));
      if (c.refusal != nullptr) ADD_FAILURE() << "taken, not refused with " << c.refusal;
      EXPECT_EQ(Shown(clips), Shown(c.clips));
    } catch (CString e) {
      EXPECT_EQ(e.Text(), Named(c.refusal != nullptr ? c.refusal : "(taken)"));
    }
  }
}

TEST_F(CutListTest, AMissingListIsRefusedWithItsName) {
  const CWave source(SOpenSource{sourcePath.c_str()});
  try {
    ReadCutList(listPath.c_str(), ListSourceOf(source));
    ADD_FAILURE() << "a missing list was read";
  } catch (CString e) {
    EXPECT_EQ(e.Text(), Named("can not open file {list}, rc = 110 (No such file or directory)"));
  }
}

struct SplitCase {
  const char* time;
  std::size_t pieces;
  std::uint64_t length;  // of every piece but the last
  std::uint64_t last;
};

// The pieces cover the source without gaps: every one as long as the time gives,
// the last what is left.
TEST_F(CutListTest, SplitsIntoPiecesOfExactFrames) {
  const SplitCase cases[] = {
      {"3", 4, 24000, 8000},   {"0.3", 34, 2400, 800}, {"0:00:01.5", 7, 12000, 8000}, {"1/ExcDump", 10, 8000, 8000},
      {" 2", 5, 16000, 16000}, {"20", 1, 0, kFrames},  {"10", 1, 0, kFrames},         {"0.000125", 80000, 1, 1},
  };
  const CWave source(SOpenSource{sourcePath.c_str()});
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.time);
    const std::vector<SClip> pieces = SplitPieces(c.time, ListSourceOf(source));
    ASSERT_EQ(pieces.size(), c.pieces);
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].start, next) << i;
      EXPECT_EQ(pieces[i].count, i + 1 < pieces.size() ? c.length : c.last) << i;
      EXPECT_EQ(pieces[i].label, "") << i;
      next = pieces[i].start + pieces[i].count;
    }
    EXPECT_EQ(next, kFrames);
  }
}

TEST_F(CutListTest, RefusesASplitTimeThatGivesNoFrames) {
  const CWave source(SOpenSource{sourcePath.c_str()});
  for (const char* time : {"0.0001", "0.0001/ExcSignal", "0", "0:00:00.000124"}) {
    SCOPED_TRACE(time);
    try {
      SplitPieces(time, ListSourceOf(source));
      ADD_FAILURE() << "split";
    } catch (CString e) {
      EXPECT_EQ(e.Text(), Named("split time " + std::string(time) + " gives no frames in file {source}"));
    }
  }
}

// The pieces of a source of unknown length, one at a time, are those of a split
// of a longer source: whole pieces, the next beginning where the last ended.
TEST_F(CutListTest, PiecesOneByOneGoOnPastAnyEnd) {
  const SListSource endless{"standard input", kRate, ~std::uint64_t{0} >> 2};
  const CSplitPieces split("0.3", endless);
  const std::vector<SClip> whole = SplitPieces("0.3", SListSource{"s", kRate, kFrames});
  for (std::uint64_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    const SClip piece = split.Piece(i);
    EXPECT_EQ(piece.start, whole[i].start);
    if (i + 1 < whole.size()) {
      EXPECT_EQ(piece.count, whole[i].count);
    }
  }
  // Far past the first source's end, still whole and without gaps.
  EXPECT_EQ(split.Piece(1000000).start, 2400000000u);
  EXPECT_EQ(split.Piece(1000000).count, 2400u);
  try {
    CSplitPieces("0.0001", endless);
    ADD_FAILURE() << "split";
  } catch (CString e) {
    EXPECT_STREQ(e.Text(), "split time 0.0001 gives no frames in file standard input");
  }
}

// A stream is read once: its list must be in rising order, without overlaps;
// the refusal names the line of the clip at fault.
TEST_F(CutListTest, TheClipsOfAStreamMustRiseWithoutOverlapping) {
  const SListSource endless{"standard input", kRate, ~std::uint64_t{0} >> 2};
  const struct {
    const char* list;
    const char* refusal;  // null when taken
  } cases[] = {
      {"1\t2\n2\t3\n# a comment\n5\t9\n", nullptr},  // touching clips are fine
      {"1\t2\n\n1.5\t3\n", "{list}:3: the clips of a stream must be in rising order and not overlap"},
      {"4\t5\n1\t2\n", "{list}:2: the clips of a stream must be in rising order and not overlap"},
      {"1\t9\n2\t3\n", "{list}:2: the clips of a stream must be in rising order and not overlap"},
      {"3\n1\n", nullptr},  // split points are sorted: pieces never overlap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    WriteText(listPath, c.list);
    try {
      CheckRisingClips(listPath.c_str(), ReadCutList(listPath.c_str(), endless));
      EXPECT_EQ(c.refusal, nullptr);
    } catch (CString e) {
      EXPECT_EQ(e.Text(), Named(c.refusal != nullptr ? c.refusal : "(taken)"));
    }
  }
  // The clips of a marker file have no lines: the refusal names the file.
  try {
    CheckRisingClips("m.wav", {SClip{0, 10, ""}, SClip{5, 10, ""}});
    ADD_FAILURE() << "taken";
  } catch (CString e) {
    EXPECT_STREQ(e.Text(), "m.wav: the clips of a stream must be in rising order and not overlap");
  }
}

}  // namespace
