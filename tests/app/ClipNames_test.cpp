// The names of a cut list's targets: labels made safe as a part of a file name,
// clip numbers of a width that fits the number of clips, and the stem's forms (a
// plain stem, one ending in ".wav", one in a folder, a folder alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClipNames.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace {

TEST(FileSafeLabel, EveryOtherByteBecomesOneUnderscore) {
  struct Case {
    std::string label;
    std::string safe;
  };
  const Case cases[] = {
      {"", ""},
      {"Take_2-final.v3", "Take_2-final.v3"},
      {"AZaz09", "AZaz09"},
      {"bird song", "bird_song"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there", "tab_here"},
      {"caf\xC3\xA9", "caf__"},         // two bytes of UTF-8, two underscores
      {"\xE2\x99\xAA", "___"},          // three bytes
      {std::string("a\0b", 3), "a_b"},  // a NUL inside the label
      {"  ", "__"},
      {"..", "__"},
      {".", "_"},
      {"...", "..."},
      {"./..", "._.."},
      {"-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileSafeLabel(c.label), c.safe);
  }
}

TEST(FileSafeLabel, KeepsAtMostTheFirst100Bytes) {
  EXPECT_EQ(FileSafeLabel(std::string(100, 'x')), std::string(100, 'x'));
  EXPECT_EQ(FileSafeLabel(std::string(101, 'x')), std::string(100, 'x'));
  EXPECT_EQ(FileSafeLabel(std::string(300, '/')), std::string(100, '_'));
  // A character of several bytes cut at byte 100 leaves one underscore there.
  EXPECT_EQ(FileSafeLabel(std::string(99, 'x') + "\xC3\xA9z"), std::string(99, 'x') + "_");
}

TEST(ClipNames, NumbersFromOneWithLabelsAfterThem) {
  const CClipNames names("take", 12);
  EXPECT_EQ(names.NameOf(1, ""), "take-001.wav");
  EXPECT_EQ(names.NameOf(12, ""), "take-012.wav");
  EXPECT_EQ(names.NameOf(3, "bird song"), "take-003-bird_song.wav");
  EXPECT_EQ(names.NameOf(4, ".."), "take-004-__.wav");
  EXPECT_EQ(names.NameOf(5, std::string(150, 'q')), "take-005-" + std::string(100, 'q') + ".wav");
  EXPECT_EQ(names.Folder(), "");
}

TEST(ClipNames, HasAsManyDigitsAsTheNumberOfClipsAtLeastThree) {
  struct Case {
    std::size_t clips;
    std::string first;
    std::string last;
  };
  const Case cases[] = {
      {1, "s-001.wav", "s-001.wav"},         {9, "s-001.wav", "s-009.wav"},
      {99, "s-001.wav", "s-099.wav"},        {999, "s-001.wav", "s-999.wav"},
      {1000, "s-0001.wav", "s-1000.wav"},    {9999, "s-0001.wav", "s-9999.wav"},
      {10000, "s-00001.wav", "s-10000.wav"}, {123456, "s-000001.wav", "s-123456.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clips);
    const CClipNames names("s", c.clips);
    EXPECT_EQ(names.NameOf(1, ""), c.first);
    EXPECT_EQ(names.NameOf(c.clips, ""), c.last);
  }
}

TEST(ClipNames, AStemLosesItsWavExtensionAndKeepsAnyOther) {
  struct Case {
    const char* stem;
    const char* name;    // of clip 7 labelled "x"
    const char* folder;  // where the clips go
  };
  const Case cases[] = {
      {"take.wav", "take-007-x.wav", ""},
      {"take.WAV", "take-007-x.wav", ""},
      {"take.Wav", "take-007-x.wav", ""},
      {"take.wav.wav", "take.wav-007-x.wav", ""},
      {"take.v2", "take.v2-007-x.wav", ""},
      {"take.wave", "take.wave-007-x.wav", ""},
      {"wav", "wav-007-x.wav", ""},
      {"takewav", "takewav-007-x.wav", ""},
      {"sub/take.wav", "sub/take-007-x.wav", "sub/"},
      {"a.d/b/take", "a.d/b/take-007-x.wav", "a.d/b/"},
      {"/abs/take.wav", "/abs/take-007-x.wav", "/abs/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const CClipNames names(c.stem, 10);
    EXPECT_EQ(names.NameOf(7, "x"), c.name);
    EXPECT_EQ(names.Folder(), c.folder);
  }
}

TEST(ClipNames, AStemEndingInASlashNamesTheFolderOfTheClips) {
  const CClipNames names("clips/", 1000);
  EXPECT_EQ(names.Folder(), "clips/");
  EXPECT_EQ(names.NameOf(1, ""), "clips/0001.wav");
  EXPECT_EQ(names.NameOf(1000, "a b"), "clips/1000-a_b.wav");
  const CClipNames nested("out.wav/parts/", 2);
  EXPECT_EQ(nested.Folder(), "out.wav/parts/");
  EXPECT_EQ(nested.NameOf(2, ""), "out.wav/parts/002.wav");
}

TEST(ClipNames, TheClipsOfAStreamHaveAtLeastFourDigitsAndMoreWhereNeeded) {
  // A stream's pieces are not counted before it ends: 0 clips planned.
  const CClipNames pieces("hour", 0, kStreamClipDigits);
  EXPECT_EQ(pieces.NameOf(1, ""), "hour-0001.wav");
  EXPECT_EQ(pieces.NameOf(9999, ""), "hour-9999.wav");
  EXPECT_EQ(pieces.NameOf(10000, ""), "hour-10000.wav");
  EXPECT_EQ(pieces.NameOf(123456, "x"), "hour-123456-x.wav");
  // A list of a stream: as many digits as its clips, at least four.
  EXPECT_EQ(CClipNames("c", 3, kStreamClipDigits).NameOf(3, ""), "c-0003.wav");
  EXPECT_EQ(CClipNames("c", 12345, kStreamClipDigits).NameOf(3, ""), "c-00003.wav");
}

TEST(ClipNames, ExistingNumberedFindsTheFilesAPieceWouldReplace) {
  testsupport::TempFolder folder;
  const std::filesystem::path& dir = folder.path();
  std::filesystem::create_directory(dir / "sub");
  for (const char* name : {"p-0001.wav", "p-12345.wav", "p-001.wav", "p-0002-x.wav", "p-abcd.wav", "q-0001.wav",
                           "p-0003.WAV", "sub/0007.wav", "sub/007.wav"})
    testsupport::WriteText(dir / name, "");
  std::filesystem::create_directory(dir / "p-0004.wav");  // whatever stands there counts
  const auto found = [](const CClipNames& names) {
    std::vector<std::string> list = names.ExistingNumbered();
    for (std::string& n : list) n = std::filesystem::path(n).filename().string();
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_EQ(found(CClipNames((dir / "p").string(), 0, kStreamClipDigits)),
            (std::vector<std::string>{"p-0001.wav", "p-0004.wav", "p-12345.wav"}));
  EXPECT_EQ(found(CClipNames((dir / "p.wav").string(), 0, kStreamClipDigits)),
            (std::vector<std::string>{"p-0001.wav", "p-0004.wav", "p-12345.wav"}));
  EXPECT_EQ(found(CClipNames((dir / "sub").string() + "/", 0, kStreamClipDigits)),
            (std::vector<std::string>{"0007.wav"}));
  // The names come with the folder, as the targets are named.
  const std::vector<std::string> withFolder = CClipNames((dir / "sub").string() + "/", 0, 4).ExistingNumbered();
  ASSERT_EQ(withFolder.size(), 1u);
  EXPECT_EQ(withFolder[0], (dir / "sub").string() + "/0007.wav");
}

}  // namespace
