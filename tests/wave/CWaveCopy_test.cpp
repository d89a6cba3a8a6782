// The copy of a range into the target, its messages and progress line, early
// ends, write errors, the 4 GiB limit, and the header sizes at close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

// Runs copies between small WAV files in a temporary directory and checks the printed text, the
// state the target reports and the bytes on disk. Most tests write a source with Canonical, open a
// target from that source's header and copy through CopyOut. Where the finished file matters, both
// objects live in an inner block, so that the target is closed before the file is read back.
// Failing reads and writes are provoked by putting another open file behind the object's handle
// number. reportedErrors is read before and after, since only the difference belongs to the test.
class CopyTest : public TempDirTest {
protected:
  // Copies with the settings and returns what was printed.
  std::string CopyOut(CWave& source, CWave& target, ULONG start, ULONG count, SCopySettings settings = {}) {
    testsupport::StdoutCapture capture;
    source.Copy(target, start, count, settings);
    return capture.Finish();
  }
};

// The printed text with the throughput and the time left of each progress line
// replaced by "#": those depend on the clock.
std::string WithoutFigures(std::string out) {
  for (const char* label : {" Byte/s", " seconds "}) {
    // After a replacement, at is the position of the "#" and the label starts right behind it. The
    // step of two therefore lands past the label's leading space, and the same label is not found
    // twice.
    for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 2)) {
      std::size_t digits = at;
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(out[digits - 1]))) --digits;
      // Only the figures of progress lines: "%   N Byte/s" and "still N seconds ".
      const char* before = label[1] == 'B' ? "%   " : "still ";
      const std::size_t n = std::char_traits<char>::length(before);
      // Other texts with the same label stay as they are: in "0.023 seconds (" the digits 023
      // follow a point, not "still ". The length is checked first because digits - n would wrap
      // near the start of the text.
      if (digits == at || digits < n || out.compare(digits - n, n, before) != 0) continue;
      out.replace(digits, at - digits, "#");
      at = digits;
    }
  }
  return out;
}

TEST_F(CopyTest, CopiesTheRangeWithItsMessagesAndFixesTheHeaderAtClose) {
  Format f;  // 16-bit stereo 44100
  const Bytes data = Pattern(40000);
  WriteFile(Path("in.wav"), Canonical(f, data));
  for (const ULONG flags : {0u, CWave::kNoCache}) {
    SCOPED_TRACE(flags);
    // The second turn would otherwise fail, as kCreate refuses a file that exists.
    std::filesystem::remove(Path("out.wav"));
    {
      CWave in(SOpenSource{Path("in.wav").c_str(), flags});
      CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate, flags});
      const std::string printed = CopyOut(in, out, 1000, 2000);
      // At 4 bytes per frame, sample 1000 is byte 4000 of the data, and 2000 samples are 8000
      // bytes. The times are 1000 / 44100 = 0.0227 and 2000 / 44100 = 0.0454, rounded to
      // thousandths. The used time is not masked, so it has to come out as 0.
      EXPECT_EQ(WithoutFigures(printed), "copying file " + Path("in.wav") +
                                             " at sample 1000, time index 0.023 seconds (00:00:00.023), byte 4000\n"
                                             "2000 samples, duration 0.045 seconds (00:00:00.045), 8000 bytes\n"
                                             "\r100.00 %   # Byte/s   still # seconds \n"
                                             "used time: 0 seconds\n");
      EXPECT_EQ(out.Position(), 44u + 8000u);
      EXPECT_TRUE(out.Written());
    }
    const Bytes target = ReadFile(Path("out.wav"));
    ASSERT_EQ(target.size(), 8044u);
    EXPECT_EQ(Get32(target, 40), 8000u);
    // The RIFF size leaves out the tag and the size field itself: 8044 - 8 = 8036.
    EXPECT_EQ(Get32(target, 4), 8036u);
    EXPECT_EQ(Bytes(target.begin() + 44, target.end()), Bytes(data.begin() + 4000, data.begin() + 12000));
    const Bytes header = Canonical(f, {}, 8000);
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 44), header);
  }
}

struct RangeCase {
  ULONG start;
  ULONG count;
  // The smaller of count and the frames left from start: 900 with a count of 500 leaves 1000 - 900
  // = 100.
  ULONG expectedFrames;
};

TEST_F(CopyTest, CountsAreCutToTheEndOfTheSource) {
  Format f;
  f.channels = 1;
  f.bits = 8;  // one byte per frame
  const Bytes data = Pattern(1000);
  WriteFile(Path("in.wav"), Canonical(f, data));
  // The large counts test the cut against overflow: 999 + 0xFFFFFFFF wraps to 998 in 32 bits,
  // which would look like a range inside the 1000 frames.
  const RangeCase cases[] = {
      {0, 0xFFFFFFFFu, 1000}, {900, 500, 100}, {999, 0xFFFFFFFFu, 1}, {10, 20, 20}, {5, 0, 0}, {1, 0xFFFFFFF0u, 999},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.count);
    std::filesystem::remove(Path("out.wav"));
    std::string printed;
    {
      CWave in(SOpenSource{Path("in.wav").c_str()});
      CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
      printed = CopyOut(in, out, c.start, c.count);
    }
    const Bytes target = ReadFile(Path("out.wav"));
    EXPECT_EQ(target.size(), 44u + c.expectedFrames);
    EXPECT_EQ(Bytes(target.begin() + 44, target.end()),
              Bytes(data.begin() + c.start, data.begin() + c.start + c.expectedFrames));
    // A count of 0 prints no progress line; any other count does.
    EXPECT_EQ(printed.find('\r') == std::string::npos, c.expectedFrames == 0);
    EXPECT_NE(printed.find("\nused time: "), std::string::npos);
  }
}

TEST_F(CopyTest, StartAtOrBeyondTheEndIsRefusedBeforeAnythingIsPrinted) {
  Format f;
  WriteFile(Path("in.wav"), Canonical(f, Pattern(400)));  // 100 frames
  CWave in(SOpenSource{Path("in.wav").c_str()});
  CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
  // 100 is the first frame past the data. 0x40000000 frames of 4 bytes are exactly 2^32 bytes, an
  // offset that becomes 0 in 32 bits, so the check has to hold for frames and not for a wrapped
  // byte offset.
  for (ULONG start : {100u, 101u, 0x40000000u, 0xFFFFFFFFu}) {
    testsupport::StdoutCapture capture;
    std::string message;
    try {
      in.Copy(out, start, 0xFFFFFFFFu, SCopySettings{});
    } catch (CString error) {
      message = error.Text();
    }
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(message, "start out of range") << start;
  }
}

TEST_F(CopyTest, ARangeOneByteOverABufferTakesTwoBuffers) {
  Format f;
  f.channels = 1;
  f.bits = 8;
  WriteFile(Path("in.wav"), Canonical(f, Pattern(409601)));
  CWave in(SOpenSource{Path("in.wav").c_str()});
  CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
  const std::string printed = WithoutFigures(CopyOut(in, out, 0, 0xFFFFFFFFu));
  // One line is printed per buffer, here for 409600 bytes and then for the last one. The first
  // already shows 100.00, since 409600 / 409601 is 99.9998 percent and rounds up.
  const std::string line = "\r100.00 %   # Byte/s   still # seconds ";
  EXPECT_NE(printed.find(line + line + "\nused time: "), std::string::npos) << printed;
  EXPECT_EQ(out.Position(), 44u + 409601u);
}

TEST_F(CopyTest, ASourceShorterThanItsHeaderSaysIsReported) {
  Format f;
  const Bytes data = Pattern(3000);
  // The third argument is the data size the header states, so the file claims 8000 bytes and holds
  // 3000. With the buffer of 1024 bytes the data ends inside the third read.
  WriteFile(Path("in.wav"), Canonical(f, data, 8000));
  const ULONG errorsBefore = reportedErrors.load();
  {
    CWave in(SOpenSource{Path("in.wav").c_str()});
    CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
    const std::string printed = CopyOut(in, out, 0, 0xFFFFFFFFu, SCopySettings{1024, false});
    EXPECT_NE(printed.find("\nfile " + Path("in.wav") + " ends early: 3000 of 8000 bytes copied\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\nused time: "), std::string::npos);
  }
  EXPECT_EQ(reportedErrors.load(), errorsBefore + 1);
  const Bytes target = ReadFile(Path("out.wav"));
  EXPECT_EQ(Bytes(target.begin() + 44, target.end()), data);
  EXPECT_EQ(Get32(target, 40), 3000u);
}

TEST_F(CopyTest, AFailedReadIsReportedWithItsCodeAndReason) {
  Format f;
  WriteFile(Path("in.wav"), Canonical(f, Pattern(400)));
  WriteFile(Path("wo.bin"), {});
  // With the reader thread the reason is the reader's: the copying thread's own
  // last failure (here a move that fails for a code of the layer's own) must not
  // show.
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async);
    CWave in(SOpenSource{Path("in.wav").c_str()});
    // kOverwrite, because the second turn finds the out.wav of the first.
    CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kOverwrite});
    // The source's handle now refers to a file open for writing only: reads fail.
    const HFILE handle = in.Handle();
    DosClose(handle);
    HFILE writeOnly = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen(Path("wo.bin").c_str(), &writeOnly, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, nullptr),
              NO_ERROR);
    // The test depends on the number just closed being handed out again. Otherwise the source
    // would still hold a closed handle, and the read would fail for another cause than the one
    // meant here.
    ASSERT_EQ(writeOnly, handle);
    ASSERT_EQ(DosSetFilePtr(handle, 0, 7, nullptr), ERROR_INVALID_PARAMETER);
    const std::string printed = CopyOut(in, out, 0, 0xFFFFFFFFu, SCopySettings{64, async});  // several reads
    // The error follows directly on the "bytes" that ends the opening messages, so no progress
    // line came between. Both turns must give the same text, with or without the reader thread.
    EXPECT_NE(printed.find("bytes\n\nReadError 6 (Bad file descriptor) on file " + Path("in.wav") + "\n\nused time: "),
              std::string::npos)
        << printed;
    EXPECT_FALSE(out.Written());
  }
}

TEST_F(CopyTest, AppendingGrowsTheExistingData) {
  Format f;
  WriteFile(Path("in.wav"), Canonical(f, Pattern(1000)));
  WriteFile(Path("t.wav"), Canonical(f, Pattern(1000)));
  {
    CWave in(SOpenSource{Path("in.wav").c_str()});
    CWave out(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kAppend});
    CopyOut(in, out, 0, 0xFFFFFFFFu);
  }
  const Bytes target = ReadFile(Path("t.wav"));
  EXPECT_EQ(target.size(), 2044u);
  EXPECT_EQ(Get32(target, 40), 2000u);
  EXPECT_EQ(Get32(target, 4), 2036u);
}

TEST_F(CopyTest, APartialFrameIsCutAtClose) {
  Format f;  // 4 bytes per frame
  WriteFile(Path("in.wav"), Canonical(f, Pattern(40)));
  {
    CWave in(SOpenSource{Path("in.wav").c_str()});
    CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
    const Bytes part = Pattern(1001);
    // 1001 bytes are 250 frames and one byte over. Write takes them all; the odd byte goes only
    // when the block's end closes the target.
    ASSERT_EQ(out.Write(part.data(), 1001), NO_ERROR);
  }
  const Bytes target = ReadFile(Path("out.wav"));
  EXPECT_EQ(target.size(), 1044u);
  EXPECT_EQ(Get32(target, 40), 1000u);
  EXPECT_EQ(Get32(target, 4), 1036u);
}

TEST_F(CopyTest, EveryWriteBringsTheFileSizesUpToDateAndTheImageStays) {
  Format f;  // 4 bytes per frame
  WriteFile(Path("in.wav"), Canonical(f, Pattern(40)));
  // Reads the file while the target is still open, so the sizes seen are those a write has already
  // put on disk, not those of the close.
  const auto fileSizes = [&] {
    const Bytes file = ReadFile(Path("t.wav"));
    return std::pair{Get32(file, 4), Get32(file, 40)};
  };
  for (const ETargetMode mode : {ETargetMode::kCreate, ETargetMode::kAppend}) {
    SCOPED_TRACE(static_cast<ULONG>(mode));
    const ULONG before = mode == ETargetMode::kAppend ? 400 : 0;
    std::filesystem::remove(Path("t.wav"));
    if (mode == ETargetMode::kAppend) WriteFile(Path("t.wav"), Canonical(f, Pattern(400)));
    CWave in(SOpenSource{Path("in.wav").c_str()});
    CWave out(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(in.Header()), mode});
    const SWavHeader image = out.Header();
    const Bytes part = Pattern(1003);
    ASSERT_EQ(out.Write(part.data(), 1000), NO_ERROR);
    EXPECT_EQ(fileSizes(), std::pair(before + 1036, before + 1000));
    // A part of a frame is not counted; the file pointer stays at the end.
    ASSERT_EQ(out.Write(part.data(), 3), NO_ERROR);
    EXPECT_EQ(fileSizes(), std::pair(before + 1036, before + 1000));
    std::uint64_t at = 0;
    ASSERT_EQ(DosSetFilePtr(out.Handle(), 0, FILE_CURRENT, &at), NO_ERROR);
    // The sizes lie at offsets 4 and 40, so bringing them up to date must not leave the pointer
    // there, or the next samples would land in the header.
    EXPECT_EQ(at, 44u + before + 1003);
    EXPECT_EQ(out.End(), at);
    // Only the sizes in the file move on; the header held in memory keeps the values it had after
    // opening.
    EXPECT_EQ(Bytes(out.Header().Bytes(), out.Header().Bytes() + 44), Bytes(image.Bytes(), image.Bytes() + 44));
  }
}

TEST_F(CopyTest, FailedWritesAreReportedAndStopFurtherCopies) {
  Format f;
  WriteFile(Path("in.wav"), Canonical(f, Pattern(400)));
  WriteFile(Path("ro.bin"), Pattern(10));
  CWave in(SOpenSource{Path("in.wav").c_str()});
  CWave out(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kCreate});
  // The target's handle now refers to a file open for reading only: writes fail.
  // dup2 puts it on the same number whatever else the process has open.
  const HFILE handle = out.Handle();
  const int readOnly = ::open(Path("ro.bin").c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  ASSERT_EQ(::dup2(readOnly, static_cast<int>(handle)), static_cast<int>(handle));
  ::close(readOnly);
  const ULONG errorsBefore = reportedErrors.load();
  const std::string printed = CopyOut(in, out, 0, 0xFFFFFFFFu);
  // The 44 bytes are the header, written before the handle was exchanged. Nothing of the samples
  // arrived, which is also why no progress line may appear.
  EXPECT_NE(printed.find("\nWriteError 6 (Bad file descriptor), 44 Bytes written\n\nused time: "), std::string::npos)
      << printed;
  EXPECT_EQ(printed.find('\r'), std::string::npos);
  EXPECT_TRUE(out.WriteFailed());
  // Once a write has failed, a further copy into this target returns without printing, and the
  // count below shows that it reports no error either.
  EXPECT_EQ(CopyOut(in, out, 0, 0xFFFFFFFFu), "");
  testsupport::StdoutCapture capture;
  out.Close();
  // The close finds the 10 bytes of ro.bin behind the handle where the target expects its own 44,
  // and 10 - 44 gives the -34.
  EXPECT_EQ(capture.Finish(),
            "WriteError on close file " + Path("out.wav") + " 6 (Bad file descriptor), 10 44 -34 44\n");
  EXPECT_EQ(reportedErrors.load(), errorsBefore + 2);
}

TEST_F(CopyTest, TheTargetNeverPassesFourGiB) {
  Format f;  // 4 bytes per frame
  WriteFile(Path("in.wav"), Canonical(f, Pattern(4000)));
  // An existing target close to the limit (sparse, so it costs no space).
  const std::uint64_t size = 44 + 4294967148ull;  // whole frames, 103 bytes short of the limit
  WriteFile(Path("t.wav"), Canonical(f, {}, static_cast<std::int64_t>(size - 44)));
  std::filesystem::resize_file(Path("t.wav"), size);
  std::string printed;
  {
    CWave in(SOpenSource{Path("in.wav").c_str()});
    CWave out(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(in.Header()), ETargetMode::kAppend});
    printed = CopyOut(in, out, 0, 0xFFFFFFFFu);
  }
  EXPECT_NE(printed.find("\nfile " + Path("t.wav") + " would exceed 4 GiB\n"), std::string::npos) << printed;
  EXPECT_EQ(std::filesystem::file_size(Path("t.wav")), size + 100);  // whole frames that fit
  // Reads just the header, as ReadFile would load the whole 4 GiB into memory.
  const Bytes head = [&] {
    Bytes all(44);
    std::ifstream(Path("t.wav"), std::ios::binary).read(reinterpret_cast<char*>(all.data()), 44);
    return all;
  }();
  EXPECT_EQ(Get32(head, 40), size + 100 - 44);
  EXPECT_EQ(Get32(head, 4), size + 100 - 8);
}

}  // namespace
