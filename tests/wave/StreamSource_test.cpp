// Sources read forward only, from a real pipe: the layout taken from the bytes
// before the data (chunks, the sizes that mean "to the end", view mode's
// figures), the frames before a start dropped and a start past the end found,
// the copy of what the stream holds, and a declared end that goes on or not.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/Rf64Bytes.h"
#include "support/StdoutCapture.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

// A pipe whose writer thread writes the bytes and closes its end; the stream is
// named by the reading end's /proc entry, as a FIFO is named.
class Pipe {
public:
  explicit Pipe(const Bytes& bytes) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that stops early makes the write fail instead
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    m_read = ends[0];
    m_writer = std::thread([bytes, fd = ends[1]] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    m_name = "/proc/self/fd/" + std::to_string(m_read);
  }
  ~Pipe() {
    ::close(m_read);
    m_writer.join();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  const char* Name() const { return m_name.c_str(); }

private:
  int m_read = -1;
  std::thread m_writer;
  std::string m_name;
};

Format Mono16() {
  Format f;
  f.channels = 1;
  f.rate = 8000;
  return f;
}

// The file as a writer to a pipe leaves it: RIFF and data sizes 0xFFFFFFFF, a
// bext (time reference 1234567) and a JUNK chunk before the data.
Bytes StreamedWithChunks(const Bytes& data) {
  Bytes bext(602, 0);
  for (int i = 0; i < 8; ++i) bext[338 + i] = static_cast<std::uint8_t>(1234567ull >> (8 * i));
  Bytes b = ChunkFile({{"fmt ", FmtBody(Mono16())}, {"bext", bext}, {"JUNK", Bytes(1001, 7)}, {"data", data}});
  for (std::size_t at : {std::size_t{4}, b.size() - data.size() - 4})
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = 0xFF;
  return b;
}

class StreamSourceTest : public TempDirTest {
protected:
  // Copies frames [start, start + count) of the stream into t.wav (replaced);
  // what the target holds behind its 44 bytes, and the printed text.
  Bytes CopyToFile(CWave& source, std::uint64_t start, std::uint64_t count, std::string* printed = nullptr,
                   bool async = false) {
    std::filesystem::remove(Path("t.wav"));
    {
      CWave target(SOpenTarget{Path("t.wav").c_str(), CTargetHeader(source.Header()), ETargetMode::kCreate});
      testsupport::StdoutCapture capture;
      SCopySettings settings;
      settings.bufferSize = 1000;
      settings.async = async;
      source.Copy(target, start, count, settings);
      if (printed != nullptr) *printed = capture.Finish();
    }
    const Bytes file = ReadFile(Path("t.wav"));
    return Slice(file, 44, file.size() - 44);
  }
};

TEST_F(StreamSourceTest, TheLayoutComesFromTheBytesBeforeTheData) {
  const Bytes data = Pattern(20000);
  const Pipe pipe(StreamedWithChunks(data));
  CWave source(SOpenSource{pipe.Name()});
  EXPECT_TRUE(source.IsStream());
  EXPECT_FALSE(source.ReadsStandardInput());
  EXPECT_FALSE(source.LengthKnown());
  EXPECT_EQ(source.StatedDataSize(), 0xFFFFFFFFu);
  EXPECT_EQ(source.DataOffset(), 12u + 24 + 610 + 1010 + 8);  // the odd JUNK padded
  EXPECT_EQ(source.Header().Channels(), 1);
  // The chunk list and the time reference, read from the copy in memory; the
  // JUNK chunk's body is passed over.
  ASSERT_EQ(source.Chunks().size(), 4u);
  EXPECT_TRUE(source.Chunks()[1].Is("bext"));
  EXPECT_EQ(source.Chunks()[2].size, 1001u);
  std::uint64_t reference = 0;
  ASSERT_TRUE(source.TimeReference(&reference));
  EXPECT_EQ(reference, 1234567u);
  // View mode shows what the header says.
  testsupport::StdoutCapture capture;
  source.Say();
  const std::string said = capture.Finish();
  EXPECT_EQ(said.substr(0, said.find('\n', said.find("samples"))),
            "file size   4294967295 byte\nsamples     2147483647");
  EXPECT_NE(said.find("chunks      bext 602, JUNK 1001\n"), std::string::npos) << said;
  // Read to its end, the data are all there.
  ASSERT_TRUE(source.ReachStart(0));
  EXPECT_EQ(CopyToFile(source, 0, kNotGiven), data);
}

TEST_F(StreamSourceTest, SizesThatMeanToTheEndAndDeclaredSizes) {
  const Bytes data = Pattern(4000);
  Rf64Layout zeros;  // ds64 of zeros under 0xFFFFFFFF
  Rf64Layout sized;
  sized.dataSize = 4000;
  const struct {
    const char* name;
    Bytes bytes;
    bool known;
    std::uint64_t stated;
  } cases[] = {
      {"canonical", Canonical(Mono16(), data), true, 4000},
      {"marker", Canonical(Mono16(), data, 0x7FFFF000), false, 0x7FFFF000},
      {"all ones", Canonical(Mono16(), data, 0xFFFFFFFF), false, 0xFFFFFFFF},
      {"RF64 zeros", Rf64Header(Mono16(), zeros), false, 0},
      {"RF64 sized", Rf64Header(Mono16(), sized), true, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    if (bytes.size() < 100) bytes.insert(bytes.end(), data.begin(), data.end());
    const Pipe pipe(bytes);
    CWave source(SOpenSource{pipe.Name()});
    EXPECT_EQ(source.LengthKnown(), c.known);
    EXPECT_EQ(source.StatedDataSize(), c.stated);
    if (c.known) {
      EXPECT_EQ(source.DataSize(), c.stated);
    }
    ASSERT_TRUE(source.ReachStart(0));
    const Bytes copied = CopyToFile(source, 0, kNotGiven);
    EXPECT_EQ(copied.size(), c.known ? c.stated : data.size());
    EXPECT_EQ(copied, Slice(data, 0, c.known ? c.stated : data.size()));
  }
}

TEST_F(StreamSourceTest, AStartIsReachedByReadingOrFoundPastTheEnd) {
  const Bytes data = Pattern(20000);  // 10000 frames
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async);
    {
      const Pipe pipe(StreamedWithChunks(data));
      CWave source(SOpenSource{pipe.Name()});
      ASSERT_TRUE(source.ReachStart(2500));
      EXPECT_EQ(source.FramesDelivered(), 2501u);  // the start's frame is read ahead
      // The frames before the start are gone; the copy begins at it.
      EXPECT_EQ(CopyToFile(source, 2500, 3000, nullptr, async), Slice(data, 5000, 6000));
      // A later range of the same stream: the frames between are dropped.
      ASSERT_TRUE(source.ReachStart(9000));
      EXPECT_EQ(CopyToFile(source, 9000, kNotGiven, nullptr, async), Slice(data, 18000, 2000));
    }
    const Pipe pipe(StreamedWithChunks(data));
    CWave source(SOpenSource{pipe.Name()});
    EXPECT_FALSE(source.ReachStart(10000));  // the frame after the last one
    EXPECT_EQ(source.FramesDelivered(), 10000u);
  }
}

TEST_F(StreamSourceTest, ADeclaredEndGoesOnOnlyWhereNoChunkFollows) {
  const Bytes data = Pattern(6000, 1);
  Bytes chunk;
  PutTag(chunk, "LIST");
  Put32(chunk, 4);
  PutTag(chunk, "INFO");
  Bytes samples = Slice(data, 2000, 4000);
  samples[0] = 0;  // no letter: no chunk tag
  const struct {
    const char* name;
    Bytes behind;  // what follows the 2000 bytes the header declares
    std::size_t copied;
    bool goesOn;
  } cases[] = {
      {"a chunk", chunk, 2000, false},
      {"samples", samples, 6000, true},
      {"nothing", Bytes{}, 2000, false},
      {"three bytes", Bytes{0, 1, 2}, 2002, true},  // a part of a frame stays out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Canonical(Mono16(), Slice(data, 0, 2000));
    bytes.insert(bytes.end(), c.behind.begin(), c.behind.end());
    const Pipe pipe(bytes);
    CWave source(SOpenSource{pipe.Name()});
    ASSERT_TRUE(source.ReachStart(0));
    std::string printed;
    const Bytes copied = CopyToFile(source, 0, kNotGiven, &printed);
    ASSERT_EQ(copied.size(), c.copied);
    Bytes expected = Slice(data, 0, 2000);
    expected.insert(expected.end(), c.behind.begin(), c.behind.begin() + static_cast<std::ptrdiff_t>(c.copied - 2000));
    EXPECT_EQ(copied, expected);
    const char said[] = "goes on past the size its header declares: read to the end of the input\n";
    EXPECT_EQ(printed.find(said) != std::string::npos, c.goesOn) << printed;
    EXPECT_EQ(source.LengthKnown(), !c.goesOn);
  }
}

TEST_F(StreamSourceTest, WhatIsNoWavStreamIsRefusedAsAFileIs) {
  Bytes text(100, 'x');
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"text", text, "is not a WAV file"},
      {"nothing", Bytes{}, "has no valid WAV header"},
      {"no data chunk", ChunkFile({{"fmt ", FmtBody(Mono16())}}), "has no valid WAV header"},
      {"RF64 without ds64", ChunkFile({{"fmt ", FmtBody(Mono16())}, {"data", Bytes(8)}}), "has no valid ds64 chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    if (std::string(c.name) == "RF64 without ds64") std::copy_n("RF64", 4, bytes.begin());
    const Pipe pipe(bytes);
    try {
      CWave source(SOpenSource{pipe.Name()});
      ADD_FAILURE() << "opened";
    } catch (CString error) {
      EXPECT_EQ(error.Text(), std::string("file ") + pipe.Name() + " " + c.message);
    }
  }
}

}  // namespace
