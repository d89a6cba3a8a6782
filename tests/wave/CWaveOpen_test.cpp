// Opening sources (canonical headers, other chunk layouts, headers that are
// refused) and targets (new, overwritten, appended to).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

// Checks what opening a WAV file accepts, refuses and leaves on disk, for sources and for targets.
// Each test builds its files byte by byte in a temporary directory, opens them through the
// constructor, and then looks at the object's fields, at the error text or at the file itself. A
// source is opened without a format; a target gets the header image of an open source together
// with a mode. Targets often live in an inner block, because the file is compared only after the
// destructor has closed it.
class OpenTest : public TempDirTest {};

std::string OpenError(const std::string& path, const SWavHeader* format = nullptr,
                      ETargetMode mode = ETargetMode::kCreate) {
  try {
    if (format == nullptr)
      CWave wave(SOpenSource{path.c_str()});
    else
      CWave wave(SOpenTarget{path.c_str(), CTargetHeader(*format), mode});
  } catch (CString error) {
    return error.Text();
  }
  return "";
}

TEST_F(OpenTest, CanonicalSourceGivesItsFields) {
  Format f;  // 16-bit stereo 44100
  WriteFile(Path("a.wav"), Canonical(f, Pattern(4000)));
  CWave wave(SOpenSource{Path("a.wav").c_str()});
  EXPECT_NE(wave.Handle(), 0u);
  EXPECT_EQ(wave.FrameCount(), 1000u);
  EXPECT_EQ(wave.DataOffset(), 44u);
  EXPECT_EQ(wave.Position(), 44u);
  EXPECT_EQ(wave.Header().DataSize(), 4000u);
  EXPECT_EQ(wave.Header().Channels(), 2);
  EXPECT_EQ(wave.Header().BlockAlign(), 4);
  EXPECT_STREQ(wave.Name(), Path("a.wav").c_str());
  wave.Close();
  EXPECT_EQ(wave.Handle(), 0u);
  wave.Close();                                          // harmless on a closed object
  wave.Open(SOpenSource{wave.Name(), CWave::kNoCache});  // reopening under its own name
  EXPECT_NE(wave.Handle(), 0u);
  EXPECT_STREQ(wave.Name(), Path("a.wav").c_str());
}

TEST_F(OpenTest, FilesWithoutTheTagsAreNoWavFiles) {
  // A file of 44 bytes or more needs RIFF (or RF64, BW64) and WAVE.
  for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{8}}) {
    Bytes b = Canonical(Format{}, Pattern(400));
    // Offsets 0 and 3 are the first and last letters of RIFF, and 8 is the first letter of WAVE,
    // so a comparison of only part of the first tag would be noticed.
    b[at] = 'X';
    WriteFile(Path("a.wav"), b);
    EXPECT_EQ(OpenError(Path("a.wav")), "file " + Path("a.wav") + " is not a WAV file") << at;
  }
}

struct BadHeader {
  const char* label;
  Bytes bytes;
  const char* message;  // %s replaced by the path
};

TEST_F(OpenTest, BadHeadersAreRefusedWithTheirMessage) {
  Format pcm;
  Format floatFormat;
  floatFormat.formatTag = 3;
  Format bits20;
  bits20.bits = 20;
  Format noChannels;
  noChannels.channels = 0;
  Format noRate;
  noRate.rate = 0;
  Bytes zeroAlign = Canonical(pcm, Pattern(8));
  zeroAlign[32] = 0;
  Bytes wrongAlign = Canonical(pcm, Pattern(8));
  wrongAlign[32] = 3;
  Bytes shortFile = Canonical(pcm, {});
  shortFile.resize(30);
  Bytes noData = Canonical(pcm, {});
  noData[36] = 'x';  // RIFF/WAVE but no data chunk anywhere
  const BadHeader cases[] = {
      {"format tag 3", Canonical(floatFormat, Pattern(8)), "sorry, no PCM in file %s (format tag 0x0003)"},
      {"20 bit", Canonical(bits20, Pattern(12)), "sorry, neither 16 nor 8 bit in file %s (20 bits)"},
      {"shorter than 44 bytes", shortFile, "file %s has no valid WAV header"},
      {"empty file", {}, "file %s has no valid WAV header"},
      {"no channels", Canonical(noChannels, Pattern(8)), "file %s has no valid WAV header"},
      {"rate 0", Canonical(noRate, Pattern(8)), "file %s has no valid WAV header"},
      {"block align 0", zeroAlign, "file %s has no valid WAV header"},
      {"block align not channels x bytes", wrongAlign, "file %s has no valid WAV header"},
      {"no data chunk", noData, "file %s has no valid WAV header"},
      {"64-bit float", Canonical(Format{3, 1, 8000, 64}, Pattern(16)),
       "sorry, no PCM in file %s (64-bit float samples are not supported)"},
      // Valid bits: at most the container's width, and all of a float sample.
      {"valid bits above the container", Extensible(Format{1, 1, 8000, 24}, Pattern(12), 28, 4),
       "sorry, no PCM in file %s (28 valid bits in 24-bit integer samples)"},
      {"float with fewer valid bits", Extensible(Format{3, 1, 8000, 32}, Pattern(16), 24, 4),
       "sorry, no PCM in file %s (24 valid bits in 32-bit float samples)"},
  };
  for (const BadHeader& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Path("bad.wav"), c.bytes);
    std::string expected = c.message;
    if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, Path("bad.wav"));
    EXPECT_EQ(OpenError(Path("bad.wav")), expected);
  }
  EXPECT_EQ(OpenError(Path("missing.wav")),
            "can not open file " + Path("missing.wav") + ", rc = 110 (No such file or directory)");
  EXPECT_EQ(OpenError(dir.string()), "can not open file " + dir.string() + ", rc = 5 (Is a directory)");
}

TEST_F(OpenTest, OtherChunkLayoutsAreReadByTheirChunks) {
  Format f;
  f.channels = 1;  // 16-bit mono
  const Bytes data = Pattern(200);
  Bytes fmt18 = FmtBody(f);
  fmt18.push_back(0);
  fmt18.push_back(0);
  // The extensible form with 12 valid bits in the 16-bit container.
  const Bytes extensible = Extensible(f, data, 12, 4);
  const Bytes extensibleFmt = Slice(extensible, 20, 40);
  struct Layout {
    const char* label;
    Bytes file;
    ULONG dataOffset;
  } layouts[] = {
      {"LIST before data", ChunkFile({{"fmt ", FmtBody(f)}, {"LIST", Pattern(27)}, {"data", data}}), 44 + 8 + 28},
      {"18-byte fmt", ChunkFile({{"fmt ", fmt18}, {"data", data}}), 46},
      {"fact after fmt, odd chunk padded", ChunkFile({{"fmt ", FmtBody(f)}, {"fact", Pattern(3)}, {"data", data}}),
       44 + 8 + 4},
      {"extensible integer PCM", ChunkFile({{"fmt ", extensibleFmt}, {"data", data}}), 12 + 8 + 40 + 8},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.label);
    WriteFile(Path("a.wav"), l.file);
    CWave wave(SOpenSource{Path("a.wav").c_str()});
    EXPECT_EQ(wave.DataOffset(), l.dataOffset);
    EXPECT_EQ(wave.FrameCount(), 100u);
    // The image is the canonical form, so a target made from it is canonical.
    const Bytes canonical = Canonical(f, {});
    const Bytes image(wave.Header().Bytes() + 12, wave.Header().Bytes() + 40);
    EXPECT_EQ(image, Bytes(canonical.begin() + 12, canonical.begin() + 40));
    EXPECT_EQ(wave.Header().DataSize(), 200u);
    SCmpData cmp{};
    wave.GetCmpData(cmp);
    EXPECT_EQ(cmp.fmtSize, 16u);
    // The copy takes the samples from the data chunk, and the target is canonical.
    std::filesystem::remove(Path("t.wav"));
    {
      CWave target(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(wave.Header()), ETargetMode::kCreate});
      testsupport::StdoutCapture quiet;
      wave.Copy(target, 0, 0xFFFFFFFFu, SCopySettings{});
    }
    EXPECT_EQ(ReadFile(Path("t.wav")), Canonical(f, data));
  }
}

TEST_F(OpenTest, AChunkListWithoutEndIsRefused) {
  // 5000 empty chunks before the format: not walked to the end.
  Format f;
  Bytes file;
  PutTag(file, "RIFF");
  Put32(file, 0);
  PutTag(file, "WAVE");
  for (int i = 0; i < 5000; ++i) {
    PutTag(file, "JUNK");
    Put32(file, 0);
  }
  // A complete format and an empty data chunk do follow, but only behind 5000 x 8 = 40000 bytes of
  // empty chunks.
  PutTag(file, "fmt ");
  Put32(file, 16);
  const Bytes fmt = FmtBody(f);
  file.insert(file.end(), fmt.begin(), fmt.end());
  PutTag(file, "data");
  Put32(file, 0);
  WriteFile(Path("junk.wav"), file);
  EXPECT_EQ(OpenError(Path("junk.wav")), "file " + Path("junk.wav") + " has no valid WAV header");
}

TEST_F(OpenTest, NewTargetStartsWithTheFormatAndSizesZero) {
  Format f;
  const Bytes source = Canonical(f, Pattern(400));
  WriteFile(Path("a.wav"), source);
  CWave a(SOpenSource{Path("a.wav").c_str()});
  {
    CWave t(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kCreate});
    EXPECT_EQ(t.FrameCount(), 0u);
    EXPECT_EQ(t.Header().DataSize(), 0u);
    // The file's length minus 8, as for any other length (44 would claim 8 bytes
    // the file does not hold).
    EXPECT_EQ(t.Header().RiffSize(), 36u);
  }
  Bytes expected(source.begin(), source.begin() + 44);
  expected[4] = 36, expected[5] = expected[6] = expected[7] = 0;
  expected[40] = expected[41] = expected[42] = expected[43] = 0;
  EXPECT_EQ(ReadFile(Path("t.wav")), expected);  // never written: header as created

  EXPECT_EQ(OpenError(Path("t.wav"), &a.Header(), ETargetMode::kCreate), "File " + Path("t.wav") + " already exists");
  std::filesystem::create_directory(Path("d.wav"));
  EXPECT_EQ(OpenError(Path("d.wav"), &a.Header(), ETargetMode::kCreate), "File " + Path("d.wav") + " already exists");
  EXPECT_EQ(OpenError(Path("d.wav"), &a.Header(), ETargetMode::kOverwrite),
            "can not open file " + Path("d.wav") + ", rc = 5 (Is a directory)");
}

TEST_F(OpenTest, OverwriteReplacesAndAppendToMissingCreates) {
  Format f;
  WriteFile(Path("a.wav"), Canonical(f, Pattern(400)));
  Format mono8;
  mono8.channels = 1;
  mono8.bits = 8;
  WriteFile(Path("old.wav"), Canonical(mono8, Pattern(999)));
  CWave a(SOpenSource{Path("a.wav").c_str()});
  {
    CWave t(SOpenTarget{Path("old.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kOverwrite});
    EXPECT_EQ(t.Header().Channels(), 2);
  }
  EXPECT_EQ(ReadFile(Path("old.wav")).size(), 44u);
  {
    CWave t(SOpenTarget{Path("new.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kAppend, CWave::kNoCache});
    EXPECT_EQ(t.Header().DataSize(), 0u);
  }
  EXPECT_EQ(ReadFile(Path("new.wav")), ReadFile(Path("old.wav")));
}

TEST_F(OpenTest, AppendKeepsTheHeaderAndStandsAtTheEnd) {
  Format f;  // 4 bytes per frame
  // Trailing bytes that are no chunk stay as long as they are whole frames; a
  // part of a frame at the end is cut, so appended frames stay aligned.
  const struct {
    Bytes trailing;
    std::size_t end;
  } cases[] = {{{1, 2, 3, 4}, 1048}, {{1, 2}, 1044}, {{1, 2, 3, 4, 5, 6, 7}, 1048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trailing.size());
    Bytes existing = Canonical(f, Pattern(1000));
    existing.insert(existing.end(), c.trailing.begin(), c.trailing.end());
    WriteFile(Path("t.wav"), existing);
    WriteFile(Path("a.wav"), Canonical(f, Pattern(400)));
    CWave a(SOpenSource{Path("a.wav").c_str()});
    CWave t(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kAppend});
    EXPECT_EQ(Bytes(t.Header().Bytes(), t.Header().Bytes() + 44), Bytes(existing.begin(), existing.begin() + 44));
    EXPECT_EQ(t.FrameCount(), 250u);
    std::uint64_t at = 0;
    ASSERT_EQ(DosSetFilePtr(t.Handle(), 0, FILE_CURRENT, &at), NO_ERROR);
    EXPECT_EQ(at, c.end);
    EXPECT_EQ(t.End(), c.end);
    EXPECT_EQ(std::filesystem::file_size(Path("t.wav")), c.end);
  }
}

TEST_F(OpenTest, AppendIsRefusedWhenTheFileHoldsMoreThanSampleData) {
  Format f;
  WriteFile(Path("a.wav"), Canonical(f, Pattern(400)));
  CWave a(SOpenSource{Path("a.wav").c_str()});
  Bytes trailingChunk = Canonical(f, Pattern(400));
  PutTag(trailingChunk, "LIST");
  Put32(trailingChunk, 4);
  PutTag(trailingChunk, "INFO");
  Bytes oddWithChunk = Canonical(Format{1, 1, 8000, 8}, Pattern(401));
  oddWithChunk.push_back(0);  // pad byte
  PutTag(oddWithChunk, "id3 ");
  Put32(oddWithChunk, 0);
  // A tag block that appended frames would turn into samples: ID3 behind the
  // data, or an ID3v1 block of 128 bytes as the file's end.
  Bytes id3 = Canonical(f, Pattern(400));
  const Bytes id3Head = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  id3.insert(id3.end(), id3Head.begin(), id3Head.end());
  Bytes tag = Canonical(f, Pattern(400));
  const std::string block = "TAG" + std::string(125, ' ');
  tag.insert(tag.end(), block.begin(), block.end());
  const std::string refusal = "can not append to file " + Path("t.wav") + ": it holds more than sample data";
  for (const Bytes& file : {trailingChunk, oddWithChunk, id3, tag}) {
    WriteFile(Path("t.wav"), file);
    EXPECT_EQ(OpenError(Path("t.wav"), &a.Header(), ETargetMode::kAppend), refusal);
    EXPECT_EQ(ReadFile(Path("t.wav")), file);
  }
  // Chunks before the data are no reason, nor bytes that are neither a chunk nor
  // a tag block (what a killed run left: whole frames behind the stated data).
  Bytes killed = Canonical(f, Pattern(400), 200);
  WriteFile(Path("t.wav"), killed);
  {
    const CWave grown(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kAppend});
    EXPECT_EQ(grown.End(), killed.size());
  }
  // The file grows at its end.
  const Bytes listFirst = ChunkFile({{"fmt ", FmtBody(f)}, {"LIST", Pattern(10)}, {"data", Pattern(40)}});
  WriteFile(Path("t.wav"), listFirst);
  CWave t(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(a.Header()), ETargetMode::kAppend});
  EXPECT_EQ(t.End(), listFirst.size());
  EXPECT_EQ(t.DataOffset(), listFirst.size() - 40);
}

// The two errors of an appended-to target after a successful open, on files
// where the system makes them happen: a pipe cannot move its file pointer, and
// the process's own memory file cannot be read at offset 0.
TEST_F(OpenTest, AppendReportsAHeaderThatCannotBeReadOrAFileWithoutEnd) {
  Format f;
  WriteFile(Path("a.wav"), Canonical(f, Pattern(400)));
  CWave a(SOpenSource{Path("a.wav").c_str()});

  ASSERT_EQ(::mkfifo(Path("t.wav").c_str(), 0600), 0);
  const int writer = ::open(Path("t.wav").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const Bytes header = Canonical(f, {});
  ASSERT_EQ(::write(writer, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  EXPECT_EQ(OpenError(Path("t.wav"), &a.Header(), ETargetMode::kAppend),
            "couldn set file pointer to end of file " + Path("t.wav") + ", rc = 87 (Illegal seek)");
  ::close(writer);

  const std::string memory = "/proc/self/mem";
  const int probe = ::open(memory.c_str(), O_RDWR);
  if (probe < 0) GTEST_SKIP() << "the process's memory file cannot be opened here";
  ::close(probe);
  EXPECT_EQ(OpenError(memory, &a.Header(), ETargetMode::kAppend),
            "couldn not read header of file " + memory + ", rc = 30 (Input/output error)");
}

}  // namespace
