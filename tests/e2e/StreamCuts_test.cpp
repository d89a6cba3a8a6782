// End-to-end: /split and /cuts of a stream on standard input. Its pieces are
// the pieces of its file, numbered with four digits, made as the stream
// reaches them and none after its end; a list must rise, its clips past the end
// are named; existing pieces are refused before a byte is read; Ctrl-C and a
// full disk end the list at the clip being written, whose header stays true.
#include <set>
#include <string>
#include <vector>

#include "support/SmallDisk.h"
#include "support/Streams.h"

using namespace ktest;

namespace {

// 16-bit mono at 8000 frames per second, one second: 8000 frames.
const Format kFormat{1, 1, 8000, 16};

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class StreamCuts : public ::testing::Test {
protected:
  void SetUp() override {
    data = Pattern(16000, 2);
    WriteFile(dir / "s.wav", Canonical(kFormat, data));
    WriteFile(dir / "streamed.wav", Streamed(kFormat, data, true));
    fs::create_directory(dir / "file");
    fs::create_directory(dir / "pipe");
  }
  // Clip i (from 0) of frames [start, start + count) as a target.
  Bytes Clip(std::uint64_t start, std::uint64_t count) const {
    return Canonical(kFormat, Slice(data, start * 2, count * 2));
  }

  TempDir dir;
  Bytes data;
};

// Every kind of stream, both copy modes, with fades: the pieces are those the
// file gives, under four-digit numbers; a length that the pieces divide gives
// no empty piece at the end.
TEST_F(StreamCuts, TheSplitOfAStreamIsTheSplitOfItsFile) {
  if (Have(dir, "ffmpeg")) dir.Shell("ffmpeg -v error -i s.wav -f wav - | cat >ffmpeg.wav");
  for (const char* stream : {"s.wav", "streamed.wav", "ffmpeg.wav"}) {
    if (!fs::exists(dir / stream)) {
      std::cout << "skipped: ffmpeg is not installed\n";
      continue;
    }
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"/split:0.25"}, {"/split:0.3", "/async", "/fi:0.01", "/fo:0.02"}}) {
      SCOPED_TRACE(std::string(stream) + " " + options[0]);
      fs::remove_all(dir / "file");
      fs::remove_all(dir / "pipe");
      fs::create_directory(dir / "file");
      fs::create_directory(dir / "pipe");
      std::vector<std::string> file = {"s.wav", "file/p"};
      file.insert(file.end(), options.begin(), options.end());
      ASSERT_EQ(dir.Run(file).status, 0);
      std::vector<std::string> args = {"-", "pipe/p"};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult r = FromPipe(dir, std::string("cat ") + stream, args);
      EXPECT_EQ(r.status, 0) << r.out;
      const std::set<std::string> pieces = FilesIn(dir / "file");
      ASSERT_EQ(FilesIn(dir / "pipe").size(), pieces.size());
      std::size_t i = 0;
      for (const std::string& name : pieces) {
        ++i;
        const std::string number = std::to_string(i);
        const std::string four = "p-" + std::string(4 - number.size(), '0') + number + ".wav";
        EXPECT_EQ(ReadFile(dir / "pipe" / four), ReadFile(dir / "file" / name)) << name;
      }
      EXPECT_NE(r.out.find("\n" + std::to_string(i) + " of " + std::to_string(i) + " clips written, 8000 frames"),
                std::string::npos)
          << r.out;
    }
  }
  EXPECT_EQ(FilesIn(dir / "pipe").size(), 4u);  // 0.3 s pieces of one second: the last is what is left
}

// A list of a stream in rising order: each clip its slice; one that the stream
// ends in is cut and said; those past its end are named, and the status is 1.
TEST_F(StreamCuts, TheClipsOfAListAreWrittenAsTheStreamReachesThem) {
  WriteText(dir / "cuts.txt", "0.1\t0.2\tone\n0.2\t0.25\n0.5\t1.5\tlate\n1.5\t1.75\tgone\n2\t3\n");
  for (const char* mode : {"/buffer:1000", "/async"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(dir / "pipe");
    fs::create_directory(dir / "pipe");
    const RunResult r = FromPipe(dir, "cat streamed.wav", {"-", "pipe/c", "/cuts:cuts.txt", mode});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\rclip 3 ends past the end of the source: cut to 00:00:01.000 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("clip 4 starts past the end of standard input: pipe/c-0004-gone.wav not written\n"
                         "clip 5 starts past the end of standard input: pipe/c-0005.wav not written\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n3 of 5 clips written, 5200 frames, 00:00:00.650\n"), std::string::npos) << r.out;
    EXPECT_EQ(FilesIn(dir / "pipe"), (std::set<std::string>{"c-0001-one.wav", "c-0002.wav", "c-0003-late.wav"}));
    EXPECT_EQ(ReadFile(dir / "pipe" / "c-0001-one.wav"), Clip(800, 800));
    EXPECT_EQ(ReadFile(dir / "pipe" / "c-0002.wav"), Clip(1600, 400));
    EXPECT_EQ(ReadFile(dir / "pipe" / "c-0003-late.wav"), Clip(4000, 4000));
  }
  // A list on standard input, the source a file: the clips of the list file.
  fs::remove_all(dir / "file");
  fs::create_directory(dir / "file");
  WriteText(dir / "two.txt", "0.1 0.2\n0 0.05 x\n");
  const RunResult r = FromPipe(dir, "cat two.txt", {"s.wav", "file/l", "/cuts:-", "/quiet"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "file" / "l-001.wav"), Clip(800, 800));
  EXPECT_EQ(ReadFile(dir / "file" / "l-002-x.wav"), Clip(0, 400));
}

// Refused before a byte of the stream is read, and no file changes.
TEST_F(StreamCuts, RefusalsComeBeforeTheStreamIsRead) {
  WriteFile(dir / "pipe" / "p-0002.wav", Canonical(kFormat, Pattern(10)));
  WriteText(dir / "fall.txt", "0.5 0.6\n0.1 0.2\n");
  WriteText(dir / "late.txt", "2 3\n");
  dir.Shell("mkfifo pipe/q-0003.wav");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;  // "" for the stream of s.wav
    std::string message;
  } cases[] = {
      {"AnExistingPiece", {"-", "pipe/p", "/split:0.25"}, "", "file pipe/p-0002.wav already exists\n"},
      {"AFifoAtAPiecesName", {"-", "pipe/q", "/split:0.25", "/o"}, "", "file pipe/q-0003.wav is not a regular file\n"},
      {"StandardInputIsAPiece",
       {"-", "pipe/p", "/split:0.25", "/o"},
       "pipe/p-0002.wav",
       "source file standard input = target file\n"},
      {"AListThatFalls",
       {"-", "c", "/cuts:fall.txt"},
       "",
       "fall.txt:2: the clips of a stream must be in rising order and not overlap\n"},
      {"AClipPastTheDeclaredEnd",
       {"-", "c", "/cuts:late.txt"},
       "",
       "late.txt:1: start 00:00:02.000 lies at or past the end of file standard input, which holds 8000 frames\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(dir);
    const std::string input = *c.input != '\0' ? std::string(" <") + c.input : std::string();
    const RunResult r = *c.input != '\0' ? dir.Shell(Klipster(c.args) + input) : FromPipe(dir, "cat s.wav", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(Snapshot(dir), before);
  }
  // With /o the existing piece is replaced like any other.
  const RunResult r = FromPipe(dir, "cat s.wav", {"-", "pipe/p", "/split:0.25", "/o", "/quiet"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "pipe" / "p-0002.wav"), Clip(2000, 2000));
}

// Ctrl-C while the writer of a live stream waits: the pieces before are
// complete, the one being written is true, the count is said.
TEST_F(StreamCuts, CtrlCEndsTheSplitOfALiveStreamAtThePieceBeingWritten) {
  // Two pieces and a half of 0.25 s come; then the writer (the shell) waits.
  // Reads take whole buffers: small ones bring the half piece in.
  WriteFile(dir / "part.bin", Slice(Streamed(kFormat, data, false), 0, 44 + 10000));
  dir.Shell("mkfifo in.wav; exec 3<>in.wav; cat part.bin >&3; " +
            Klipster({"in.wav", "pipe/p", "/split:0.25", "/buffer:400"}) +
            " >run.txt 2>&1 </dev/null & pid=$!; i=0; "
            "while [ $i -lt 6000 ] && [ \"$(stat -c %s pipe/p-0003.wav 2>/dev/null || echo 0)\" -lt 2044 ]; do "
            "sleep 0.01; i=$((i+1)); done; "
            "kill -INT $pid; wait $pid; echo $? >status.txt");
  const std::string out = ReadText(dir / "run.txt");
  EXPECT_EQ(ReadText(dir / "status.txt"), "130\n") << out;
  EXPECT_NE(out.find("\nprogram terminated\n2 of 3 clips written, pipe/p-0003.wav holds what was copied until the "
                     "interrupt\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(FilesIn(dir / "pipe"), (std::set<std::string>{"p-0001.wav", "p-0002.wav", "p-0003.wav"}));
  EXPECT_EQ(ReadFile(dir / "pipe" / "p-0001.wav"), Clip(0, 2000));
  EXPECT_EQ(ReadFile(dir / "pipe" / "p-0002.wav"), Clip(2000, 2000));
  EXPECT_EQ(ReadFile(dir / "pipe" / "p-0003.wav"), Clip(4000, 1000));
}

// The report of a stream's split: one row per piece, the source "-".
TEST_F(StreamCuts, TheReportHasARowPerPiece) {
  const RunResult r = FromPipe(dir, "cat streamed.wav", {"-", "pipe/p", "/split:0.4", "/report:r.csv", "/quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadText(dir / "r.csv"),
            "target,label,source,first_frame,frames,start,end,target_frame,time_reference\n"
            "pipe/p-0001.wav,,-,0,3200,0.000000,0.400000,0,\n"
            "pipe/p-0002.wav,,-,3200,3200,0.400000,0.800000,0,\n"
            "pipe/p-0003.wav,,-,6400,1600,0.800000,1.000000,0,\n");
}

// A full disk ends the split at the piece that did not fit, its header true.
using StreamCutsDiskFull = SmallDisk;

TEST_F(StreamCutsDiskFull, EndsTheSplitAtThePieceThatDidNotFit) {
  const Bytes data = Pattern(400000, 3);  // 25 seconds: 100000 bytes in every piece of 6.25 s
  WriteFile(dir / "streamed.wav", Streamed(kFormat, data, false));
  const RunResult r = FromPipe(dir, "cat streamed.wav", {"-", "small/p", "/split:6.25", "/buffer:4000"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(" Bytes written\nDisk Full\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2 of 3 clips written, 100000 frames"), std::string::npos) << r.out;
  EXPECT_EQ(FilesIn(dir / "small"), (std::set<std::string>{"p-0001.wav", "p-0002.wav", "p-0003.wav"}));
  EXPECT_EQ(ReadFile(dir / "small" / "p-0002.wav"), Canonical(kFormat, Slice(data, 100000, 100000)));
  const Bytes third = ReadFile(dir / "small" / "p-0003.wav");
  ASSERT_TRUE(HeaderMatchesLength(third));
  EXPECT_EQ(Slice(third, 44, third.size() - 44), Slice(data, 200000, third.size() - 44));
}

}  // namespace
