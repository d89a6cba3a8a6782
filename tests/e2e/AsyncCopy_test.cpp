// The asynchronous copy (/ASYNC) against the one-thread copy: the same target,
// byte for byte, and the same standard output, line for line, apart from the
// throughput and time figures; the same exit status. Also an interrupt during the
// copy in both modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<char>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void PutLe(Bytes& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetLe32(const Bytes& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(in.at(at + i));
  return value;
}

// A canonical 16-bit stereo file at 44100 frames per second with deterministic
// noise; claimedBytes, when given, is the data size the header states.
void WriteWav(const fs::path& path, std::uint32_t frames, std::uint32_t seed, std::uint32_t claimedBytes = 0) {
  const std::uint32_t dataBytes = frames * 4;
  const std::uint32_t stated = claimedBytes != 0 ? claimedBytes : dataBytes;
  Bytes file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  PutLe(file, 36 + stated, 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);
  PutLe(file, 2, 2);
  PutLe(file, 44100, 4);
  PutLe(file, 44100 * 4, 4);
  PutLe(file, 4, 2);
  PutLe(file, 16, 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutLe(file, stated, 4);
  std::mt19937 noise(seed);
  for (std::uint32_t i = 0; i < dataBytes; ++i) file.push_back(static_cast<char>(noise()));
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces the run of digits that ends right before each occurrence of marker
// (before = true) or that starts right after it with "#".
std::string MaskNumbers(const std::string& text, const std::string& marker, bool before) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    std::size_t begin = at + marker.size();
    std::size_t end = begin;
    if (before) {
      end = at;
      begin = at;
      while (begin > from && IsDigit(text[begin - 1])) --begin;
    } else {
      while (end < text.size() && IsDigit(text[end])) ++end;
    }
    if (begin < from) continue;
    out.append(text, from, begin - from).append("#");
    from = end;
  }
  return out.append(text, from, std::string::npos);
}

// Throughput and time figures differ from run to run.
std::string WithoutTimings(const std::string& out) {
  std::string masked = MaskNumbers(out, " Byte/s   still ", true);
  masked = MaskNumbers(masked, " Byte/s   still ", false);
  return MaskNumbers(masked, "used time: ", false);
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  Bytes target;
};

class Workspace {
public:
  explicit Workspace(const std::string& name) {
    std::random_device random;
    m_dir = fs::temp_directory_path() / ("klipster_async_" + name + "_" + std::to_string(random()));
    fs::create_directories(m_dir);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const fs::path& Dir() const { return m_dir; }

  // Runs klipster with the arguments in a fresh folder of its own that holds the
  // standard sources; shellPrefix runs before it in the same shell.
  Outcome Run(const std::string& folder, const std::string& arguments, const std::string& shellPrefix = "") const {
    const fs::path dir = m_dir / folder;
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
    }
    const std::string command = "cd '" + dir.string() + "' && { " + shellPrefix + " '" + KLIPSTER_BIN + "' " +
                                arguments + " > out.txt 2> err.txt; echo $? > status.txt; }";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Collect(dir);
  }

  // Starts klipster in the background and sends it SIGINT once its progress line
  // has appeared.
  Outcome Interrupt(const std::string& folder, const std::string& arguments) const {
    const fs::path dir = m_dir / folder;
    fs::create_directories(dir);
    fs::copy_file(m_dir / "big.wav", dir / "big.wav");
    const std::string command = "cd '" + dir.string() + "' && { '" + KLIPSTER_BIN + "' " + arguments +
                                " > out.txt 2> err.txt & pid=$!;"
                                " while ! grep -q % out.txt 2>/dev/null; do sleep 0.01; done;"
                                " kill -INT $pid; wait $pid; echo $? > status.txt; }";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Collect(dir);
  }

private:
  static Outcome Collect(const fs::path& dir) {
    Outcome outcome;
    outcome.out = ReadText(dir / "out.txt");
    outcome.err = ReadText(dir / "err.txt");
    outcome.status = std::atoi(ReadText(dir / "status.txt").c_str());
    if (fs::exists(dir / "out.wav")) outcome.target = ReadFile(dir / "out.wav");
    return outcome;
  }

  fs::path m_dir;
};

struct CopyCase {
  const char* name;
  const char* arguments;
  const char* shellPrefix;
  int status;
};
// A case prints as its name, which also names it.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class AsyncCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(AsyncCopy, MatchesTheOneThreadCopy) {
  const CopyCase& c = GetParam();
  Workspace space(c.name);
  WriteWav(space.Dir() / "in.wav", 44100, 1);
  WriteWav(space.Dir() / "second.wav", 5000, 2);
  WriteWav(space.Dir() / "short.wav", 1000, 3, 400000);

  const Outcome sync = space.Run("sync", c.arguments, c.shellPrefix);
  const Outcome async = space.Run("async", std::string(c.arguments) + " /ASYNC", c.shellPrefix);

  EXPECT_EQ(sync.status, c.status) << sync.out << sync.err;
  EXPECT_EQ(async.status, sync.status);
  EXPECT_EQ(WithoutTimings(async.out), WithoutTimings(sync.out));
  EXPECT_EQ(async.err, sync.err);
  EXPECT_FALSE(sync.target.empty());
  EXPECT_TRUE(async.target == sync.target)
      << "targets differ: " << async.target.size() << " and " << sync.target.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AsyncCopy,
    testing::Values(CopyCase{"NothingToCopy", "in.wav out.wav /cs:0", "", 0},
                    CopyCase{"LessThanOneBuffer", "in.wav out.wav /ss:100 /cs:1000", "", 0},
                    CopyCase{"ExactlyTwoBuffers", "in.wav out.wav /BUFFER:4096 /cb:8192", "", 0},
                    CopyCase{"SeveralBuffers", "in.wav out.wav /BUFFER:10000 /ss:3", "", 0},
                    CopyCase{"TwoSources", "in.wav + second.wav out.wav /BUFFER:7000", "", 0},
                    CopyCase{"SourceShorterThanItsHeader", "short.wav out.wav /BUFFER:1000", "", 1},
                    // The file size limit of the shell makes a write fail part way (EFBIG).
                    CopyCase{"WriteFails", "in.wav out.wav /BUFFER:10000", "trap '' XFSZ; ulimit -f 100;", 1}),
    testing::PrintToStringParamName());

// The output of an interrupted run. Built with ThreadSanitizer, the program's
// _exit also flushes the standard streams, so a progress line that was still
// buffered when the signal came may follow the message; that line is dropped.
std::string AsInterrupted(const std::string& out) {
#if defined(__SANITIZE_THREAD__)
  const std::string ending = "\nprogram terminated\n";
  const std::size_t at = out.rfind(ending);
  if (at != std::string::npos) {
    const std::string rest = out.substr(at + ending.size());
    if (!rest.empty() && rest[0] == '\r' && rest.find('\n') == std::string::npos) {
      return out.substr(0, at + ending.size());
    }
  }
#endif
  return out;
}

// An interrupt during the copy closes the target with a header that matches what
// was written, in whole frames of the source's data, in both modes.
TEST(AsyncCopyInterrupt, EndsLikeTheOneThreadCopy) {
  Workspace space("Interrupt");
  WriteWav(space.Dir() / "big.wav", 10000000, 4);
  const Bytes source = ReadFile(space.Dir() / "big.wav");
  std::vector<std::string> copyLines;
  for (const char* mode : {"", " /ASYNC"}) {
    SCOPED_TRACE(mode[0] == '\0' ? "one thread" : "with reader thread");
    Outcome run =
        space.Interrupt(mode[0] == '\0' ? "sync" : "async", std::string("big.wav out.wav /BUFFER:512") + mode);
    run.out = AsInterrupted(run.out);
    EXPECT_EQ(run.status, 130) << run.err;
    const std::string ending = "\nprogram terminated\n";
    ASSERT_GE(run.out.size(), ending.size());
    EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending);
    EXPECT_EQ(run.out.find("used time"), std::string::npos);
    copyLines.push_back(run.out.substr(0, run.out.find('\r')));
    ASSERT_GE(run.target.size(), 44u);
    const std::uint32_t dataBytes = GetLe32(run.target, 40);
    EXPECT_EQ(GetLe32(run.target, 4), run.target.size() - 8);
    EXPECT_EQ(dataBytes, run.target.size() - 44);
    EXPECT_EQ(dataBytes % 4, 0u);
    EXPECT_LT(dataBytes, source.size() - 44);
    EXPECT_TRUE(std::equal(run.target.begin() + 44, run.target.end(), source.begin() + 44));
  }
  ASSERT_EQ(copyLines.size(), 2u);
  EXPECT_EQ(copyLines[1], copyLines[0]);  // the same copy lines before the progress
  EXPECT_NE(copyLines[0].find("copying file big.wav"), std::string::npos);
}

}  // namespace
