// End-to-end: "-" as the source (standard input) and as the target (standard
// output), through real pipes and FIFOs. Every kind of stream that programs
// write to pipes is cut as its file is; standard output holds byte for byte
// what the file target of the same run holds, and ffmpeg and sox read it; a
// start past the end, an early end, a reader that goes away, Ctrl-C and every
// refusal behave as the run of a file does, and a refused run changes no file.
#include <string>
#include <vector>

#include "support/Rf64Bytes.h"
#include "support/Streams.h"

using namespace ktest;

namespace {

// 16-bit stereo at 8000 frames per second: 8000 frames, one second.
const Format kFormat{1, 2, 8000, 16};

// The source's data, its file s.wav and the forms other writers give a stream
// of it.
class Streams : public ::testing::Test {
protected:
  void SetUp() override {
    data = Pattern(32000, 1);
    WriteFile(dir / "s.wav", Canonical(kFormat, data));
    WriteFile(dir / "streamed.wav", Streamed(kFormat, data, true));       // 0xFFFFFFFF, a LIST chunk
    WriteFile(dir / "marker.wav", Canonical(kFormat, data, 0x7FFFF000));  // one writer's "unknown"
  }

  // What ffmpeg or sox writes to a pipe, kept in a file for the runs that
  // follow (the same bytes again); false where the tool is missing.
  bool Written(const std::string& tool, const std::string& arguments, const std::string& file) const {
    if (!Have(dir, tool.c_str())) return false;
    return dir.Shell(tool + " " + arguments + " | cat >" + file).status == 0;
  }

  TempDir dir;
  Bytes data;
};

// How a stream of s.wav comes to klipster: the producer on the left of the
// pipe ("" for the FIFO in.wav, fed by cat), and the tool it needs.
struct StreamKind {
  const char* name;
  const char* tool;       // null: none
  const char* arguments;  // of the tool, writing to standard output
};
const StreamKind kKinds[] = {
    {"cat", nullptr, nullptr},  // the file as it is: a declared size
    {"streamed", nullptr, nullptr},
    {"marker", nullptr, nullptr},
    {"klipster", nullptr, nullptr},  // klipster's own standard output
    {"ffmpeg", "ffmpeg", "-v error -i s.wav -f wav -"},
    {"ffmpegRf64", "ffmpeg", "-v error -i s.wav -rf64 always -f wav -"},
    {"sox", "sox", "s.wav -t wav -"},
    {"fifo", nullptr, nullptr},
};

// Each kind of stream, each range, both copy modes: the target equals the one
// the file s.wav gives, header and all.
TEST_F(Streams, EveryKindOfStreamIsCutAsItsFileIs) {
  const std::vector<std::vector<std::string>> ranges = {
      {}, {"/st:0.25", "/ct:0.5"}, {"/ss:100", "/es:7000"}, {"/sb:4001", "/cb:999"}, {"/fi:0.1", "/fo:0.2"},
  };
  Written(KLIPSTER_BIN, "s.wav - /quiet", "klipster.bin");
  for (const StreamKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string name = kind.name;
    std::string producer = "cat " + (name == "cat" ? std::string("s.wav") : name + ".wav");
    if (name == "klipster") producer = "cat klipster.bin";
    if (kind.tool != nullptr) {
      if (!Written(kind.tool, kind.arguments, name + ".bin")) {
        std::cout << "skipped: " << kind.tool << " is not installed\n";
        continue;
      }
      producer = "cat " + name + ".bin";
    }
    for (const std::vector<std::string>& range : ranges) {
      for (const char* mode : {"/quiet", "/async"}) {
        std::vector<std::string> args = range;
        args.push_back(mode);
        std::vector<std::string> file = {"s.wav", "ref.wav", "/o"};
        file.insert(file.end(), args.begin(), args.end());
        ASSERT_EQ(dir.Run(file).status, 0);
        std::vector<std::string> stream = {name == "fifo" ? "in.wav" : "-", "out.wav", "/o"};
        stream.insert(stream.end(), args.begin(), args.end());
        const RunResult r = name == "fifo" ? dir.Shell("rm -f in.wav; mkfifo in.wav; cat s.wav >in.wav & " +
                                                       Klipster(stream) + "; s=$?; wait; exit $s")
                                           : FromPipe(dir, producer, stream);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "ref.wav")) << range.size() << mode;
      }
    }
  }
}

// A FIFO named as a source that klipster opens before its writer came: the
// open does not block, the first read waits for the writer.
TEST_F(Streams, AFifoIsReadOnceItsWriterComes) {
  const RunResult r = dir.Shell("mkfifo in.wav; { " + Klipster({"in.wav", "out.wav", "/st:0.5", "/quiet"}) +
                                "; echo $? >status.txt; } & sleep 0.3; cat s.wav >in.wav; wait");
  EXPECT_EQ(ReadText(dir / "status.txt"), "0\n") << r.out;
  EXPECT_EQ(ReadFile(dir / "out.wav"), Canonical(kFormat, Slice(data, 16000, 16000)));
}

// The same run into standard output and into a file: the same bytes, whether
// standard output is a file or a pipe, with one thread or two; every message on
// standard error.
TEST_F(Streams, StandardOutputHoldsWhatTheFileTargetHolds) {
  Bytes bext(602, 0);
  for (int i = 0; i < 8; ++i) bext[338 + i] = static_cast<std::uint8_t>(80000ull >> (8 * i));
  WriteFile(dir / "take.wav", ChunkFile({{"bext", bext}, {"fmt ", FmtBody(kFormat)}, {"data", Pattern(16000, 2)}}));
  WriteFile(dir / "b.wav", Canonical(kFormat, Pattern(8004, 3)));
  // 20 valid bits in 24, and float: the targets keep their "fmt ", float adds a fact.
  WriteFile(dir / "ext.wav", Extensible(Format{1, 2, 8000, 24}, Pattern(24000, 4), 20, 0x3));
  WriteFile(dir / "float.wav", Extensible(Format{3, 1, 8000, 32}, Pattern(16000, 5), 32, 0x4));
  const std::vector<std::vector<std::string>> runs = {
      {"s.wav"},
      {"s.wav", "/st:0.5", "/d:0.25"},
      {"{", "s.wav", "/cs:1000", "}", "{", "b.wav", "/ss:3", "}"},
      {"s.wav", "+", "b.wav", "/fi:0.3", "/fo:0.6"},
      {"take.wav", "/meta", "/st:0.1"},
      {"s.wav", "/cs:0"},
      {"ext.wav", "/fi:0.2", "/fo:0.2"},
      {"float.wav", "/st:0.1", "/fo:0.1"},
  };
  for (const std::vector<std::string>& run : runs) {
    for (const char* mode : {"/buffer:1000", "/async"}) {
      SCOPED_TRACE(run.front() + std::to_string(run.size()) + mode);
      std::vector<std::string> file = run;
      file.insert(file.end(), {"file.wav", "/o", mode});
      ASSERT_EQ(dir.Run(file).status, 0);
      std::vector<std::string> out = run;
      out.insert(out.end(), {"-", mode});
      const RunResult r = dir.Shell(Klipster(out) + " >out.wav </dev/null");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("copying file "), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "file.wav"));
      const RunResult piped = dir.Shell(Klipster(out) + " </dev/null 2>/dev/null | cat >piped.wav");
      EXPECT_EQ(ReadFile(dir / "piped.wav"), ReadFile(dir / "file.wav"));
    }
  }
  // A stream that declares its size, into standard output and into a file.
  ASSERT_EQ(FromPipe(dir, "cat s.wav", {"-", "file.wav", "/o", "/st:0.1", "/fo:0.5"}).status, 0);
  const RunResult r = FromPipe(dir, "cat s.wav", {"-", "-", "/st:0.1", "/fo:0.5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ReadFile(dir / "file.wav"));
}

// A stream of unknown length goes out with 0xFFFFFFFF as its sizes, a count
// makes the length known; ffmpeg and sox read both.
TEST_F(Streams, OtherProgramsReadStandardOutputOfKnownAndUnknownLength) {
  const RunResult unknown = FromPipe(dir, "cat streamed.wav", {"-", "-"});
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  Bytes expected = Header(kFormat, 0xFFFFFFFF);
  for (std::size_t i = 4; i < 8; ++i) expected[i] = 0xFF;
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Bytes(unknown.out.begin(), unknown.out.end()), expected);
  const RunResult counted = FromPipe(dir, "cat streamed.wav", {"-", "-", "/cs:1000"});
  EXPECT_EQ(Bytes(counted.out.begin(), counted.out.end()), Canonical(kFormat, Slice(data, 0, 4000)));

  const struct {
    const char* tool;
    const char* reader;  // reads a WAV stream on standard input, writes r.wav
  } readers[] = {{"sox", "sox -t wav - r.wav"}, {"ffmpeg", "ffmpeg -v error -y -f wav -i - -c:a pcm_s16le r.wav"}};
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.tool);
    if (!Have(dir, reader.tool)) {
      std::cout << "skipped: " << reader.tool << " is not installed\n";
      continue;
    }
    for (const char* source : {"s.wav", "-"}) {
      SCOPED_TRACE(source);
      fs::remove(dir / "r.wav");
      const std::string left = std::string(source) == "-" ? "cat streamed.wav | " : "";
      const RunResult r = dir.Shell(left + Klipster({source, "-", "/st:0.25"}) + " 2>/dev/null | " + reader.reader);
      EXPECT_EQ(r.status, 0) << r.err;
      const Bytes read = ReadFile(dir / "r.wav");
      ASSERT_GE(read.size(), 24000u);
      EXPECT_EQ(Slice(read, read.size() - 24000, 24000), Slice(data, 8000, 24000));
    }
  }
}

TEST_F(Streams, FadesOnStandardOutputNeedTheLengthThatAFadeOutNeeds) {
  // A fade-in longer than a stream of unknown length fades what came and says so.
  const RunResult in = FromPipe(dir, "cat streamed.wav", {"-", "-", "/fi:2", "/quiet"});
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.err, "standard output is shorter than the fade-in: faded over its 8000 frames\n");
  ASSERT_EQ(in.out.size(), 44 + data.size());
  ASSERT_EQ(FromPipe(dir, "cat s.wav", {"-", "file.wav", "/o", "/fi:2", "/quiet"}).status, 1);  // out of file
  EXPECT_NE(Slice(Bytes(in.out.begin(), in.out.end()), 44, data.size()), data);
  // A fade-out without a known length is refused before anything is written.
  const RunResult out = FromPipe(dir, "cat streamed.wav", {"-", "-", "/fo:0.5"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "a fade-out needs a known length; standard input gives none\n");
  EXPECT_EQ(out.out, "");
  // With a count, the length is known.
  ASSERT_EQ(FromPipe(dir, "cat streamed.wav", {"-", "file.wav", "/o", "/cs:6000", "/fo:0.5"}).status, 0);
  const RunResult counted = FromPipe(dir, "cat streamed.wav", {"-", "-", "/cs:6000", "/fo:0.5"});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(Bytes(counted.out.begin(), counted.out.end()), ReadFile(dir / "file.wav"));
}

// The target is made, replaced or appended to only once the stream reached the
// start: a start past its end is refused as a file's is, and no file changes.
TEST_F(Streams, AStartPastTheEndOfAStreamChangesNoFile) {
  WriteFile(dir / "keep.wav", Canonical(kFormat, Pattern(400, 4)));
  const std::string message = "start out of range: frame 8000 of file standard input, which holds 8000 frames\n";
  for (const char* stream : {"s.wav", "streamed.wav", "marker.wav"}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-", "new.wav", "/ss:8000"}, {"-", "keep.wav", "/o", "/st:1"}, {"-", "keep.wav", "/a", "/sb:32000"}}) {
      SCOPED_TRACE(std::string(stream) + " " + args[1] + " " + args.back());
      const auto before = Snapshot(dir);
      const RunResult r = FromPipe(dir, std::string("cat ") + stream, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, message);
      EXPECT_EQ(Snapshot(dir), before);
    }
    const RunResult r = FromPipe(dir, std::string("cat ") + stream, {"-", "-", "/st:1:00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "start out of range: frame 480000 of file standard input, which holds 8000 frames\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Streams, AStreamThatEndsBeforeItsDeclaredSizeEndsEarly) {
  WriteFile(dir / "short.wav", Canonical(kFormat, Slice(data, 0, 8000), 16000));
  const RunResult file = FromPipe(dir, "cat short.wav", {"-", "out.wav", "/quiet"});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.out, "\nfile standard input ends early: 8000 of 16000 bytes copied\n");
  EXPECT_EQ(ReadFile(dir / "out.wav"), Canonical(kFormat, Slice(data, 0, 8000)));
  // Standard output keeps the header it sent.
  const RunResult out = FromPipe(dir, "cat short.wav", {"-", "-", "/quiet"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "\nfile standard input ends early: 8000 of 16000 bytes copied\n");
  EXPECT_EQ(Bytes(out.out.begin(), out.out.end()), ReadFile(dir / "short.wav"));
}

// A reader that goes away ends the run with one message and status 1, in both
// copy modes.
TEST_F(Streams, AReaderThatGoesAwayEndsTheRun) {
  WriteFile(dir / "big.wav", Canonical(kFormat, Pattern(4000000, 5)));
  for (const char* mode : {"/buffer:4096", "/async"}) {
    SCOPED_TRACE(mode);
    const RunResult r =
        dir.Shell("{ " + Klipster({"big.wav", "-", mode}) + " 2>err.txt; echo $? >status.txt; } | head -c 1000");
    EXPECT_EQ(ReadText(dir / "status.txt"), "1\n");
    const std::string err = ReadText(dir / "err.txt");
    const std::string lead = "\nstandard output closed by its reader: ";
    const std::size_t at = err.find(lead);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(lead, at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("WriteError"), std::string::npos) << err;
    EXPECT_NE(err.find(" bytes written\n", at), std::string::npos) << err;
    EXPECT_EQ(r.out.size(), 1000u);
  }
}

// Ctrl-C while a stream that stalls is copied: into a file, the target has a
// true header; into standard output, the message goes to standard error.
TEST_F(Streams, CtrlCEndsAStreamCopyAsItEndsAFileCopy) {
  // The writer (the shell) keeps the FIFO open after the first part.
  const Bytes part = Slice(Streamed(kFormat, data, false), 0, 44 + 20000);
  WriteFile(dir / "part.bin", part);
  for (const char* target : {"out.wav", "-"}) {
    SCOPED_TRACE(target);
    // The messages go where the run puts them: with a file target, standard output.
    const std::string out = std::string(target) == "-" ? " >stdout.bin 2>run.txt" : " >run.txt 2>&1";
    dir.Shell("rm -f in.wav; mkfifo in.wav; exec 3<>in.wav; cat part.bin >&3; " +
              Klipster({"in.wav", target, "/buffer:4000"}) + out +
              " & pid=$!; i=0; "
              "while [ $i -lt 6000 ] && ! grep -q Byte/s run.txt; do sleep 0.01; i=$((i+1)); done; sleep 0.1; "
              "kill -INT $pid; wait $pid; echo $? >status.txt");
    EXPECT_EQ(ReadText(dir / "status.txt"), "130\n");
    const std::string run = ReadText(dir / "run.txt");
    EXPECT_NE(run.find("\nprogram terminated\n"), std::string::npos) << run;
    const Bytes written = ReadFile(dir / (std::string(target) == "-" ? "stdout.bin" : "out.wav"));
    ASSERT_EQ(written.size(), 44u + 20000);
    EXPECT_EQ(Slice(written, 44, 20000), Slice(data, 0, 20000));
    if (std::string(target) == "-")
      EXPECT_EQ(Get32(written, 40), 0xFFFFFFFFu);
    else
      EXPECT_TRUE(HeaderMatchesLength(written));
  }
}

// Every refusal: its message where messages go (standard error once the line
// names standard output), status 1, no file changed, nothing on standard output
// that is the target.
TEST_F(Streams, RefusalsChangeNoFile) {
  WriteFile(dir / "keep.wav", Canonical(kFormat, Pattern(400, 4)));
  dir.Shell("mkfifo p.wav");
  const std::string help = "\nklipster --help shows the usage\n";
  const struct {
    const char* name;
    std::string command;  // in the folder
    std::string out;
    std::string err;
  } cases[] = {
      {"OverwriteStandardOutput", Klipster({"s.wav", "-", "/o"}), "",
       "/o and /a can not be given with the target -" + help},
      {"AppendToStandardOutput", "cat s.wav | " + Klipster({"-", "-", "/a"}), "",
       "/o and /a can not be given with the target -" + help},
      {"TwoSourcesFromStandardInput", "cat s.wav | " + Klipster({"-", "+", "-", "new.wav"}),
       "- can not be given as more than one source" + help, ""},
      {"StandardInputIsTheTarget", Klipster({"-", "keep.wav", "/o"}) + " <keep.wav",
       "source file standard input = target file\n", ""},
      {"StandardOutputIsASource", Klipster({"keep.wav", "-"}) + " >>keep.wav", "",
       "source file keep.wav = target file\n"},
      {"AFifoTarget", Klipster({"s.wav", "p.wav", "/o"}),
       "file p.wav is not a regular file: use - for standard output\n", ""},
      {"AFifoTargetWithoutOverwrite", Klipster({"s.wav", "p.wav"}),
       "file p.wav is not a regular file: use - for standard output\n", ""},
      {"ReportAndTargetOnStandardOutput", Klipster({"s.wav", "-", "/report:-"}), "",
       "/report:- can not be given with the target -" + help},
      {"ListToStandardOutput", Klipster({"s.wav", "-", "/split:0.5"}), "",
       "/Cuts and /Split can not write to standard output" + help},
      {"ListAndSourceFromStandardInput", "cat s.wav | " + Klipster({"-", "c", "/cuts:-"}),
       "/Cuts:- and the source - can not both read standard input" + help, ""},
      {"ALineThatCannotBeParsed", Klipster({"s.wav", "-", "/bogus"}), "", "unknown parameter \"/bogus\"" + help},
      {"ASecondStandardStreamAsTarget", Klipster({"s.wav", "-", "-"}), "", "target file already specified" + help},
      {"NoWavOnStandardInput", "echo hello | " + Klipster({"-", "new.wav"}),
       "file standard input has no valid WAV header\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(dir);
    const RunResult r = dir.Shell(c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// On a terminal (a pseudo-terminal made by script(1)) neither standard stream
// is taken: nothing is read from the keyboard, nothing binary shown.
TEST_F(Streams, TerminalsAreRefused) {
  if (!Have(dir, "script")) GTEST_SKIP() << "script(1) is not installed";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-", "new.wav"}, "standard input is a terminal: give a WAV file or a pipe"},
      {{"s.wav", "-"}, "standard output is a terminal: redirect it to a file or a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r =
        dir.Shell("script -qfec " + ShellQuote(Klipster(c.args) + "; echo status $?") + " /dev/null </dev/null");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status 1"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "new.wav"));
  }
}

// View mode on standard input shows what the header says, without reading on.
TEST_F(Streams, ViewModeShowsWhatTheHeaderOfAStreamSays) {
  const RunResult file = dir.Run({"s.wav", "/v"});
  const RunResult stream = FromPipe(dir, "cat s.wav", {"-", "/v"});
  EXPECT_EQ(stream.status, 0);
  EXPECT_EQ(stream.out, "file:       standard input" + file.out.substr(file.out.find('\n')));
  const RunResult streamed = FromPipe(dir, "cat streamed.wav", {"-", "/v"});
  EXPECT_EQ(streamed.out.substr(0, streamed.out.find("channels")),
            "file:       standard input\nfile size   4294967295 byte\nsamples     1073741823\n"
            "duration    134217.728 seconds  13:16:57.728\n");
}

// /meta carries the chunks before a stream's data; a stream as a later source.
TEST_F(Streams, MetaAndSeveralSourcesFromAStream) {
  Bytes bext(602, 0);
  for (int i = 0; i < 8; ++i) bext[338 + i] = static_cast<std::uint8_t>(80000ull >> (8 * i));
  WriteFile(dir / "take.wav", ChunkFile({{"bext", bext}, {"fmt ", FmtBody(kFormat)}, {"data", Pattern(16000, 2)}}));
  ASSERT_EQ(dir.Run({"take.wav", "ref.wav", "/meta", "/st:0.25"}).status, 0);
  const RunResult r = FromPipe(dir, "cat take.wav", {"-", "out.wav", "/meta", "/st:0.25", "/async"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "ref.wav"));
  const RunResult view = dir.Run({"out.wav", "/v"});
  EXPECT_NE(view.out.find("time reference 00:00:10.250 (82000 frames)"), std::string::npos) << view.out;

  ASSERT_EQ(dir.Run({"take.wav", "+", "s.wav", "both.wav", "/fo:0.1"}).status, 0);
  const RunResult later = FromPipe(dir, "cat streamed.wav", {"take.wav", "+", "-", "out.wav", "/o", "/fo:0.1"});
  EXPECT_EQ(later.status, 0) << later.out;
  EXPECT_EQ(ReadFile(dir / "out.wav"), ReadFile(dir / "both.wav"));
}

// A run planned past 4 GiB goes out as RF64 from its first byte: a sparse
// source of 4.4 GB, of which the reader takes the header and goes away.
TEST_F(Streams, StandardOutputPlannedPast4GiBIsRf64) {
  constexpr std::uint64_t kData = 4400000000u;
  const Format mono8{1, 1, 8000, 8};
  Rf64Layout layout;
  layout.dataSize = kData;
  WriteSparse(dir / "big.wav", Rf64Header(mono8, layout), kData);
  const RunResult r =
      dir.Shell("{ " + Klipster({"big.wav", "-"}) + " 2>/dev/null; echo $? >status.txt; } | head -c 200");
  EXPECT_EQ(ReadText(dir / "status.txt"), "1\n");  // the reader went away
  const Bytes head(r.out.begin(), r.out.end());
  ASSERT_EQ(head.size(), 200u);
  EXPECT_EQ(Slice(head, 0, 4), Bytes({'R', 'F', '6', '4'}));
  EXPECT_EQ(Get32(head, 4), 0xFFFFFFFFu);
  EXPECT_EQ(testsupport::Get64(head, 20), 80 + kData - 8);  // ds64: RIFF size, data size, frames
  EXPECT_EQ(testsupport::Get64(head, 28), kData);
  EXPECT_EQ(testsupport::Get64(head, 36), kData);
  EXPECT_EQ(Slice(head, 72, 8), Bytes({'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The report names standard input and output "-".
TEST_F(Streams, TheReportNamesTheStandardStreamsByTheirDash) {
  const RunResult r = FromPipe(dir, "cat streamed.wav", {"-", "out.wav", "/st:0.5", "/report:r.csv", "/quiet"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadText(dir / "r.csv"),
            "target,label,source,first_frame,frames,start,end,target_frame,time_reference\n"
            "out.wav,,-,4000,4000,0.500000,1.000000,0,\n");
  const RunResult out = dir.Run({"s.wav", "-", "/cs:10", "/report:r2.csv"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(ReadText(dir / "r2.csv"),
            "target,label,source,first_frame,frames,start,end,target_frame,time_reference\n"
            "-,,s.wav,0,10,0.000000,0.001250,0,\n");
}

}  // namespace
