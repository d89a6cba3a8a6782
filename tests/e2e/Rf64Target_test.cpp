// End-to-end: a real target past 4 GiB, written once on tmpfs: RF64 from the
// start with a true ds64, its data the source's; and a run killed after it
// passed 4 GiB leaves a header that covers what was written.
#include <filesystem>

#include "support/Klipster.h"
#include "support/LargeFolder.h"
#include "support/Rf64Bytes.h"

using namespace ktest;

namespace {

constexpr std::uint64_t kData = 4400000000u;  // 8-bit mono: as many frames
constexpr std::uint64_t k4GiB = 1ull << 32;
constexpr std::uint64_t kRf64Header = 80;  // RIFF head 12, ds64 36, fmt 24, data head 8

class LargeTarget : public ::testing::Test {
protected:
  void SetUp() override {
    if (const std::string why = large.Make(kData + (600ull << 20)); !why.empty()) GTEST_SKIP() << why;
    folder = large.path();
    Rf64Layout layout;
    layout.dataSize = kData;
    WriteSparse(folder / "s.wav", Rf64Header(mono8, layout), kData,
                {{0, first}, {k4GiB - 2048, across}, {kData - last.size(), last}});
  }
  // A shell command in the folder; its standard output.
  std::string Shell(const std::string& command) const {
    const fs::path out = folder / ".out";
    std::system(
        ("cd " + ShellQuote(folder.string()) + " && { " + command + " ; } >" + ShellQuote(out.string()) + " 2>&1")
            .c_str());
    return ReadText(out);
  }

  LargeFolder large;
  fs::path folder;
  const Format mono8{1, 1, 8000, 8};
  const Bytes first = Pattern(4096, 1);
  const Bytes across = Pattern(4096, 2);  // 2048 bytes on each side of 4 GiB
  const Bytes last = Pattern(4096, 3);
};

TEST_F(LargeTarget, IsRf64FromTheStartAndSurvivesAKill) {
  const std::string klipster = ShellQuote(KLIPSTER_BIN);
  std::string out = Shell(klipster + " s t >run.txt; echo $?");
  ASSERT_EQ(out, "0\n") << ReadText(folder / "run.txt").substr(0, 400);
  const fs::path target = folder / "t.wav";
  ASSERT_EQ(fs::file_size(target), kRf64Header + kData);
  const Bytes head = ReadAt(target, 0, kRf64Header);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RF64");
  EXPECT_EQ(Get32(head, 4), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(head.begin() + 8, head.begin() + 16), "WAVEds64");
  EXPECT_EQ(Get32(head, 16), 28u);
  EXPECT_EQ(Get64(head, 20), kRf64Header + kData - 8);
  EXPECT_EQ(Get64(head, 28), kData);
  EXPECT_EQ(Get64(head, 36), kData);
  EXPECT_EQ(Get32(head, 44), 0u);
  EXPECT_EQ(Slice(head, 48, 24), Slice(Header(mono8, 0), 12, 24));
  EXPECT_EQ(std::string(head.begin() + 72, head.begin() + 76), "data");
  EXPECT_EQ(Get32(head, 76), 0xFFFFFFFFu);
  EXPECT_EQ(ReadAt(target, kRf64Header, first.size()), first);
  EXPECT_EQ(ReadAt(target, kRf64Header + k4GiB - 2048, across.size()), across);
  EXPECT_EQ(ReadAt(target, kRf64Header + kData - last.size(), last.size()), last);
  EXPECT_EQ(ReadAt(target, kRf64Header + 3000000000u, 8), Bytes(8, 0));
  out = Shell(klipster + " t /v");
  EXPECT_NE(out.find("file size   4400000000 byte\nsamples     4400000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("container   RF64\n"), std::string::npos) << out;
  // Another reader takes klipster's RF64 target as it is.
  if (Shell("command -v ffprobe >/dev/null && echo yes") == "yes\n") {
    out = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of default=nw=1:nk=1 t.wav");
    EXPECT_EQ(out, "4400000000\n");
  }
  fs::remove(target);

  // Killed once the target passed 4 GiB: ds64 states whole frames, no more than
  // the file holds, and at most a buffer less. (Small buffers make the run slow
  // enough for the moment to be met.)
  out = Shell(klipster +
              " s k /buffer:65536 >/dev/null 2>&1 </dev/null & pid=$!; i=0; "
              "while [ $i -lt 60000 ] && kill -0 $pid 2>/dev/null && "
              "[ \"$(stat -c %s k.wav 2>/dev/null || echo 0)\" -le " +
              std::to_string(k4GiB + (16ull << 20)) +
              " ]; do sleep 0.002; i=$((i+1)); done; kill -KILL $pid; wait $pid; "
              "echo $?");
  EXPECT_TRUE(out.ends_with("137\n")) << out;  // the shell may say "Killed" first
  const std::uint64_t size = fs::file_size(folder / "k.wav");
  const Bytes killed = ReadAt(folder / "k.wav", 0, kRf64Header);
  const std::uint64_t stated = Get64(killed, 28);
  EXPECT_GT(stated, k4GiB);
  EXPECT_LE(kRf64Header + stated, size);
  EXPECT_LE(size - (kRf64Header + stated), 65536u);
  EXPECT_EQ(Get64(killed, 20), kRf64Header + stated - 8);
  EXPECT_EQ(Get64(killed, 36), stated);
  EXPECT_EQ(ReadAt(folder / "k.wav", kRf64Header + k4GiB - 2048, across.size()), across);
}

}  // namespace
