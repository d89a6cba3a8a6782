// CD cue sheets as cut lists, read through ReadCutList as /cuts reads any list:
// one clip per track from its INDEX 01 to the next track's, pregaps with the
// track before, the audio before the first track left out and said, titles as
// labels, the keywords passed over, the lines as files have them (CRLF, a
// byte-order mark, any case), a sheet of 99 tracks, and every refusal with the
// line of the first fault. Frames are worked out here in integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CutList.h"
#include "app/ListReads.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace {

using namespace testsupport;

// A CD second has 75 sectors, so at this rate a sector is 44100 / 75 = 588 frames exactly. The
// literal 588 in the cases below rests on it.
constexpr std::uint32_t kRate = 44100;
// The product is taken in 32 bits and fits: 13230000. The refusals for tracks past the end spell
// this number out, so a change here or to the rate must be carried into their texts.
constexpr std::uint64_t kFrames = 300 * kRate;  // five minutes

// The frame of mm:ss:ff at the rate, halves up.
std::uint64_t Msf(std::uint64_t mm, std::uint64_t ss, std::uint64_t ff, std::uint64_t rate = kRate) {
  // The sector part ff * rate / 75 is rounded to the nearest frame without floating point: doubled
  // top and bottom, with 75 added as half of the divisor 150. For ff = 33 at 44100 that is
  // (2910600 + 75) / 150 = 19404, which is 33 * 588. The fields are not checked for range, so
  // callers keep ss below 60 and ff below 75.
  return (mm * 60 + ss) * rate + (2 * ff * rate + 75) / 150;
}

// Two digits at least.
std::string Two(std::uint64_t n) {
  // One zero is put in front of a single digit; numbers from 10 up stay as they are, so 7 gives
  // "07" and 99 gives "99".
  std::string text = std::to_string(n);
  if (n < 10) text.insert(text.begin(), '0');
  return text;
}

// One sheet and what reading it must give: either clips and notes with a null refusal, or a
// refusal with both lists empty. The clips are listed in track order, each as start frame, number
// of frames and label.
struct SheetCase {
  const char* name;
  std::string sheet;
  std::vector<SClip> clips;
  const char* refusal;             // null when the sheet is taken; {list} names it
  std::vector<std::string> notes;  // the lines said before the first clip
};

// Every test goes through Check, which puts a sheet on disk and has it read against a source that
// is described by name, rate and length alone. The source is called take.wav while the sheets name
// other files, so the messages show which of the two names they use.
class CueSheetTest : public ::testing::Test {
protected:
  // The defaults describe the five-minute source; a test that varies the rate must pass a matching
  // length, since the last clip runs to the end of the source.
  void Check(const SheetCase& c, std::uint32_t rate = kRate, std::uint64_t frames = kFrames) const {
    SCOPED_TRACE(c.name);
    // Each case replaces the sheet of the case before it at the same path, so no case depends on
    // an earlier one.
    WriteText(listPath, c.sheet);
    listtest::ExpectRead(listPath, SListSource{"take.wav", rate, frames}, c.clips, c.notes, c.refusal);
  }

  // Must stay declared before listPath, whose initializer uses it: members are initialized in the
  // order of their declaration.
  TempFolder folder;
  const std::string listPath = (folder / "image.cue").string();
};

const std::string kHead = "FILE \"image.wav\" WAVE\n";

TEST_F(CueSheetTest, GivesOneClipPerTrack) {
  // In the first case track 2 starts at its INDEX 01, 01:12:33, which is 72 * 44100 + 33 * 588 =
  // frame 3194604. Track 1 runs up to there, past the INDEX 00 at 01:10:40. The notes give the
  // skipped time in milliseconds: 04:59:74 is 299 + 74 / 75 seconds, said as 00:04:59.987, and
  // leaves a last clip of a single sector, 588 frames.
  const SheetCase cases[] = {
      {"tracks to the next one's INDEX 01, the pregap with the track before",
       "REM GENRE Folk\n"
       "PERFORMER \"The Band\"\n"
       "TITLE \"The Disc\"\n"
       "FILE \"image.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n"
       "    TITLE \"Opening\"\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n"
       "    TITLE \"Second Song\"\n"
       "    INDEX 00 01:10:40\n"
       "    INDEX 01 01:12:33\n"
       "  TRACK 03 AUDIO\n"
       "    INDEX 01 03:01:74\n",
       {{0, Msf(1, 12, 33), "Opening"},
        {Msf(1, 12, 33), Msf(3, 1, 74) - Msf(1, 12, 33), "Second Song"},
        {Msf(3, 1, 74), kFrames - Msf(3, 1, 74), ""}},
       nullptr,
       {}},
      {"audio before the first track is left out and said",
       kHead + "TRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
       {{2 * kRate, 8 * kRate, ""}, {10 * kRate, kFrames - 10 * kRate, ""}},
       nullptr,
       {"00:00:02.000 before track 1 left out"}},
      {"lower-case keywords, tabs, CRLF (once CR CR LF) and a byte-order mark",
       "\xEF\xBB\xBFrem comment\r\nfile image.wav wave\r\n\ttrack 1 audio\r\n\t\ttitle Unquoted Title \r\n"
       "\t\tindex 01 00:01:00\r\r\n\r\n",
       {{kRate, kFrames - kRate, "Unquoted Title"}},
       nullptr,
       {"00:00:01.000 before track 1 left out"}},
      {"every keyword that is passed over, INDEX 02 too",
       "REM DATE 1999\nCATALOG 0123456789012\nCDTEXTFILE \"disc.cdt\"\nPERFORMER x\nSONGWRITER y\n" + kHead +
           "TRACK 01 AUDIO\nFLAGS DCP PRE\nISRC ABCDE1234567\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
           "INDEX 02 00:30:00\nPOSTGAP 00:01:00\nSONGWRITER z\nPERFORMER w\n",
       {{0, kFrames, ""}},
       nullptr,
       {}},
      {"the FILE name need not be the source's, nor quoted",
       "FILE other-name.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       {{0, kFrames, ""}},
       nullptr,
       {}},
      {"a quoted FILE name with blanks, the disc's title labels nothing",
       "TITLE \"Disc\"\nFILE \"my image (1).wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "TITLE \"\"\nINDEX 01 00:00:01\n",
       {{0, 588, ""}, {588, kFrames - 588, ""}},
       nullptr,
       {}},
      {"a title after the INDEX and quotes only in front",
       kHead + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTITLE \"Half quoted\n",
       {{0, kFrames, "Half quoted"}},
       nullptr,
       {}},
      {"a track on the last frame",
       kHead + "TRACK 01 AUDIO\nINDEX 01 04:59:74\n",
       {{Msf(4, 59, 74), 588, ""}},
       nullptr,
       {"00:04:59.987 before track 1 left out"}},
  };
  for (const SheetCase& c : cases) Check(c);
}

// (mm * 60 + ss) * rate + floor((2 * ff * rate + 75) / 150): whole sectors at the
// CD rates and their multiples, the nearest frame at others.
TEST_F(CueSheetTest, TracksStartOnTheFrameOfTheirSector) {
  // Track 1 starts at zero, so no audio is left out and no note is expected at any of the rates.
  const std::string sheet = kHead + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 12:34:56\n";
  for (const std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 22050u, 8000u, 11025u}) {
    SCOPED_TRACE(rate);
    // 800 seconds, because track 2 starts at about 754.7 seconds and would lie past the end of the
    // default five minutes.
    const std::uint64_t frames = 800 * static_cast<std::uint64_t>(rate);
    const std::uint64_t at = Msf(12, 34, 56, rate);
    Check({"", sheet, {{0, at, ""}, {at, frames - at, ""}}, nullptr, {}}, rate, frames);
  }
  // The expected clips above come from Msf itself, so these two literals pin the helper to numbers
  // worked out apart from it. The second one is (2 * 8000 + 75) / 150 = 16075 / 150, cut to 107.
  EXPECT_EQ(Msf(12, 34, 56, 44100), 33284328u);  // 56 sectors of 588 frames
  EXPECT_EQ(Msf(0, 0, 1, 8000), 107u);           // 106.67
}

TEST_F(CueSheetTest, ReadsASheetOf99Tracks) {
  std::string sheet = kHead;
  std::vector<SClip> clips;
  for (int i = 1; i <= 99; ++i) {
    const std::string number = Two(i);
    // Track i at 3 * (i - 1) seconds and i mod 75 sectors; from track 2 on a
    // pregap of those sectors.
    const std::uint64_t s = 3 * (i - 1);
    // The last track has s = 294, hence 04:54 and sector 99 mod 75 = 24, which still lies inside
    // the five minutes. Starts are 3 seconds apart and the sectors add less than one, so they rise
    // strictly, as the reader demands.
    const std::string mmss = Two(s / 60) + ":" + Two(s % 60) + ":";
    sheet += "  TRACK " + number + " AUDIO\n    TITLE \"Track " + number + "\"\n";
    // For track 75 the sector count is 0, so INDEX 00 and INDEX 01 fall on the same time, and the
    // sheet must still be taken.
    if (i > 1) sheet += "    INDEX 00 " + mmss + "00\n";
    sheet += "    INDEX 01 " + mmss + Two(i % 75) + "\n";
    // The count stays 0 for now, as it depends on the start of the track that follows.
    clips.push_back(SClip{Msf(s / 60, s % 60, i % 75), 0, "Track " + number});
  }
  // Each count reaches to the next start, and the last one to the end of the source. Track 1
  // starts at frame 588 and track 2 at 132300 + 1176 = 133476, so the first count is 132888.
  for (std::size_t k = 0; k < clips.size(); ++k)
    clips[k].count = (k + 1 < clips.size() ? clips[k + 1].start : kFrames) - clips[k].start;
  // Track 1 starts one sector in, and 1 / 75 of a second is said as 13 milliseconds.
  Check({"99 tracks", sheet, clips, nullptr, {"00:00:00.013 before track 1 left out"}});
}

TEST_F(CueSheetTest, RefusesTheFirstFaultWithItsLine) {
  // Its INDEX 01 at 00:10:00 is the bound for the order cases: an equal time is refused, and so is
  // 00:09:74, one sector less. At the other end 05:00:00 is frame 13230000, one past the last
  // frame, and is refused, whereas 04:59:74 is taken in the test of good sheets. A sheet without
  // any track is refused with no line number, since no single line is at fault.
  const std::string track1 = kHead + "TRACK 01 AUDIO\nINDEX 01 00:10:00\n";  // lines 1 to 3
  const SheetCase cases[] = {
      {"a second FILE line",
       track1 + "FILE \"b.wav\" WAVE\n",
       {},
       "{list}:4: a second FILE line: the sheet must describe one file",
       {}},
      {"a FILE type other than WAVE",
       "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\n",
       {},
       "{list}:1: file type \"MP3\" is not WAVE",
       {}},
      {"a FILE line without a type", "REM x\nFILE \"a.wav\"\n", {}, "{list}:2: FILE takes a name and a type", {}},
      {"a FILE name without its closing quote",
       "FILE \"a.wav WAVE\n",
       {},
       "{list}:1: FILE takes a name and a type",
       {}},
      {"a TRACK before the FILE line",
       "TRACK 01 AUDIO\nFILE a.wav WAVE\n",
       {},
       "{list}:1: TRACK before the FILE line",
       {}},
      {"a track other than AUDIO",
       track1 + "TRACK 02 MODE1/2352\n",
       {},
       "{list}:4: track 02 is MODE1/2352, not AUDIO",
       {}},
      {"a TRACK without its type", track1 + "TRACK 02\n", {}, "{list}:4: TRACK takes a number and a type", {}},
      {"a TRACK whose number is none",
       track1 + "TRACK two AUDIO\n",
       {},
       "{list}:4: TRACK takes a number and a type",
       {}},
      {"a track without INDEX 01 before the next",
       track1 + "TRACK 02 AUDIO\nINDEX 00 00:20:00\nTRACK 03 AUDIO\nINDEX 01 00:30:00\n",
       {},
       "{list}:4: track 02 has no INDEX 01",
       {}},
      {"the last track without INDEX 01",
       track1 + "TRACK 02 AUDIO\nTITLE x\n",
       {},
       "{list}:4: track 02 has no INDEX 01",
       {}},
      {"an INDEX 01 on the one before",
       track1 + "TRACK 02 AUDIO\nINDEX 01 00:10:00\n",
       {},
       "{list}:5: INDEX 01 00:10:00 does not lie above the one before, 00:10:00",
       {}},
      {"an INDEX 01 below the one before",
       track1 + "TRACK 02 AUDIO\nINDEX 01 00:09:74\n",
       {},
       "{list}:5: INDEX 01 00:09:74 does not lie above the one before, 00:10:00",
       {}},
      {"an INDEX 00 below the INDEX 01 before",
       track1 + "TRACK 02 AUDIO\nINDEX 00 00:09:00\nINDEX 01 00:12:00\n",
       {},
       "{list}:5: INDEX 00 00:09:00 lies below the INDEX 01 of the track before, 00:10:00",
       {}},
      {"ss of 60", kHead + "TRACK 01 AUDIO\nINDEX 01 00:60:00\n", {}, "{list}:3: ss of 60 or more in 00:60:00", {}},
      {"ff of 75", kHead + "TRACK 01 AUDIO\nINDEX 01 00:01:75\n", {}, "{list}:3: ff of 75 or more in 00:01:75", {}},
      {"ss of 60 in an INDEX passed over",
       track1 + "INDEX 02 00:99:00\n",
       {},
       "{list}:4: ss of 60 or more in 00:99:00",
       {}},
      {"a time of two fields",
       kHead + "TRACK 01 AUDIO\nINDEX 01 01:00\n",
       {},
       "{list}:3: time \"01:00\" is not mm:ss:ff",
       {}},
      {"a time with a sign",
       kHead + "TRACK 01 AUDIO\nINDEX 01 -1:00:00\n",
       {},
       "{list}:3: time \"-1:00:00\" is not mm:ss:ff",
       {}},
      {"an INDEX without a time",
       kHead + "TRACK 01 AUDIO\nINDEX 01\n",
       {},
       "{list}:3: INDEX takes a number and a time mm:ss:ff",
       {}},
      {"an INDEX with more",
       kHead + "TRACK 01 AUDIO\nINDEX 01 00:00:00 x\n",
       {},
       "{list}:3: INDEX takes a number and a time mm:ss:ff",
       {}},
      {"an INDEX outside a track", kHead + "INDEX 01 00:00:00\n", {}, "{list}:2: INDEX outside a track", {}},
      {"a second INDEX 01", track1 + "INDEX 01 00:20:00\n", {}, "{list}:4: a second INDEX 01 in track 01", {}},
      {"a track at the end of the source",
       track1 + "TRACK 02 AUDIO\nINDEX 01 05:00:00\n",
       {},
       "{list}:5: track 02 at 05:00:00 lies at or past the end of file take.wav, which holds 13230000 frames",
       {}},
      {"a track far past the end",
       kHead + "TRACK 01 AUDIO\nINDEX 01 999999999:59:74\n",
       {},
       "{list}:3: track 01 at 999999999:59:74 lies at or past the end of file take.wav, which holds 13230000 frames",
       {}},
      {"an unknown keyword, quoted", track1 + "ARRANGER \x1b[1m\n", {}, "{list}:4: unknown keyword \"ARRANGER\"", {}},
      {"control bytes of a value are quoted",
       track1 + "TRACK 02 \x1b[2J\n",
       {},
       "{list}:4: track 02 is \\x1B[2J, not AUDIO",
       {}},
      {"a FILE line and no track", "REM x\nFILE a.wav WAVE\nTITLE t\n", {}, "{list}: holds no clips", {}},
  };
  for (const SheetCase& c : cases) Check(c);
}

// A track's missing INDEX 01 is a fault of its TRACK line: it comes before the
// faults of the lines behind it, unless its INDEX 01 follows them.
TEST_F(CueSheetTest, ATrackWithoutIndex01IsAFaultOfItsTrackLine) {
  const SheetCase cases[] = {
      {"a fault inside a track that never gets its INDEX 01",
       kHead + "TRACK 01 AUDIO\nINDEX 00 00:60:00\nTITLE x\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
       {},
       "{list}:2: track 01 has no INDEX 01",
       {}},
      {"a fault inside a track whose INDEX 01 follows",
       kHead + "TRACK 01 AUDIO\nINDEX 00 00:60:00\nINDEX 01 00:01:00\n",
       {},
       "{list}:3: ss of 60 or more in 00:60:00",
       {}},
      {"a fault in the INDEX 01 line itself",
       kHead + "TRACK 01 AUDIO\nINDEX 1 00:00:99\n",
       {},
       "{list}:3: ff of 75 or more in 00:00:99",
       {}},
      {"a second FILE line in a track without INDEX 01",
       kHead + "TRACK 01 AUDIO\nFILE b.wav WAVE\n",
       {},
       "{list}:2: track 01 has no INDEX 01",
       {}},
  };
  for (const SheetCase& c : cases) Check(c);
}

// A text is a cue sheet when its first line that is neither blank nor REM starts
// with a keyword and it holds a FILE line; any other is read as a selection table
// or a text list.
TEST_F(CueSheetTest, IsToldFromTablesAndTextListsByItsContent) {
  // The 70000 empty lines make sure that the search for a FILE line is not confined to the start
  // of the text. Where that line is absent, "1 2 a" reads as start, end and label: from second 1
  // to second 2, hence 44100 frames from frame 44100. The last two cases hold FILE lines but open
  // with something else, so their refusals are about times, not keywords.
  const SheetCase cases[] = {
      {"REM lines and blank lines before the keyword",
       "\n  \nREM a\nrem b\n\nTITLE t\nFILE a.wav WAVE\nTRACK 1 AUDIO\nINDEX 1 0:0:0\n",
       {{0, kFrames, ""}},
       nullptr,
       {}},
      {"a FILE line far down",
       "PERFORMER p\n" + std::string(70000, '\n') + "FILE a.wav WAVE\nTRACK 1 AUDIO\nINDEX 1 0:1:0\n",
       {{kRate, kFrames - kRate, ""}},
       nullptr,
       {"00:00:01.000 before track 1 left out"}},
      {"a header line of a keyword without a FILE line is a text list's",
       "Title Start End\n1 2 a\n",
       {{kRate, kRate, "a"}},
       nullptr,
       {}},
      {"a table whose first column is Title",
       "Title\tBegin Time (s)\tEnd Time (s)\nSong\t1\t2\n",
       {{kRate, kRate, ""}},
       nullptr,
       {}},
      {"a comment before the keywords makes a text list",
       "# sheet\nFILE a.wav WAVE\nTRACK 01 AUDIO\n",
       {},
       "{list}:3: invalid time \"TRACK\"",
       {}},
      {"a first keyword that is no cue-sheet keyword",
       "ARRANGER x\nFILE a.wav WAVE\n",
       {},
       "{list}:2: invalid time \"FILE\"",
       {}},
  };
  for (const SheetCase& c : cases) Check(c);
}

}  // namespace
