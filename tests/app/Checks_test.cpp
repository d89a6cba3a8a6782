// The checks before anything is written: the ones every run makes (both open
// modes, missing sources, no target), the copy's checks of its target (an
// existing one, a source under the target's name or another one), and the
// comparison of formats.
#include "app/Checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/CommandLines.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;
using apptest::ReadLine;

class ChecksTest : public TempDirTest {
protected:
  void SetUp() override {
    WriteFile(Path("a.wav"), Canonical(Format{}, Pattern(400)));
    WriteFile(Path("b.wav"), Canonical(Format{}, Pattern(400)));
    WriteFile(Path("t.wav"), Canonical(Format{}, Pattern(40)));
    std::filesystem::create_symlink(Path("a.wav"), Path("link.wav"));
  }
  // The line with every NAME (a bare word of letters) as a quoted path in the
  // folder, as the command-line join quotes an absolute path.
  std::string InFolder(const std::string& line) const {
    std::string out;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find(' ', at);
      const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (word.front() == '/' || word == "+") {
        out += word;
      } else {
        out += '"';
        out += Path(word.c_str());
        out += '"';
      }
      if (end == std::string::npos) break;
      out += ' ';
      at = end + 1;
    }
    return out;
  }
  // The first check that refuses the line, as "!message", or "".
  std::string Checked(const std::string& line) const {
    SRunOptions options;
    const std::string read = ReadLine(InFolder(line), options);
    if (!read.empty()) return read;
    try {
      CheckRunFiles(options);
      CheckCopyTarget(options);
    } catch (CString error) {
      return std::string("!") + error.Text();
    }
    return "";
  }
};

TEST_F(ChecksTest, RefuseInTheirOrder) {
  const std::string folder = dir.string() + "/";
  const struct {
    const char* line;
    std::string message;
  } rows[] = {
      {"a new.wav", ""},
      {"a + b t.wav /o", ""},
      {"a t.wav /a", ""},
      {"a t.wav /a /o", "!either /a OR /o allowed, not both"},
      {"a x.wav t.wav /a /o", "!target file already specified"},
      {"missing new.wav", "!file " + folder + "missing.wav not exists"},
      {"a + missing t.wav /a /o", "!either /a OR /o allowed, not both"},  // before the sources
      {"a", "!no target file specified"},
      {"a t.wav", "!file " + folder + "t.wav already exists"},
      {"a a.wav /o", "!source file " + folder + "a.wav = target file"},
      {"a A.WAV /o", "!source file " + folder + "A.WAV = target file"},  // by name regardless of case
      {"b + link t.wav", "!file " + folder + "t.wav already exists"},
      {"b + link a.wav /o", "!source file " + folder + "link.wav = target file"},  // names the source
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Checked(row.line), row.message);
  }
}

// The message a check throws, or "".
template <typename Check>
std::string Refusal(Check check) {
  try {
    check();
  } catch (CString error) {
    return error.Text();
  }
  return "";
}

// The line behind the message names the first field that differs, in the order
// of the "fmt " chunk (float and 32 bits: the kind of sample, not the width).
TEST_F(ChecksTest, FormatsDifferInAnyComparedField) {
  const CWave a(SOpenSource{Path("a.wav").c_str()});
  const std::pair<Format, const char*> cases[] = {
      {Format{1, 1, 44100, 16}, "2 vs 1 channels"}, {Format{1, 2, 48000, 16}, "44100 vs 48000 frames per second"},
      {Format{1, 2, 44100, 8}, "16 vs 8 bits"},     {Format{3, 2, 44100, 32}, "integer vs float samples"},
      {Format{1, 6, 48000, 24}, "2 vs 6 channels"},
  };
  for (const auto& [f, line] : cases) {
    WriteFile(Path("o.wav"), Canonical(f, Pattern(6 * 64)));
    const CWave other(SOpenSource{Path("o.wav").c_str()});
    EXPECT_EQ(Refusal([&] { CheckSameFormat(a, other); }),
              "file " + Path("a.wav") + " and file " + Path("o.wav") + " have different format\n  " + line);
  }
  const CWave b(SOpenSource{Path("b.wav").c_str()});
  EXPECT_NO_THROW(CheckSameFormat(a, b));
}

// Channel masks are compared only where both files have one; valid bits always,
// a file without them counting its container's width.
TEST_F(ChecksTest, ChannelMasksAndValidBitsMustAgree) {
  const Format f{1, 6, 48000, 24};
  const Bytes data = Pattern(6 * 3 * 10);
  WriteFile(Path("back.wav"), Extensible(f, data, 24, 0x3F));
  WriteFile(Path("side.wav"), Extensible(f, data, 24, 0x60F));
  WriteFile(Path("v20.wav"), Extensible(f, data, 20, 0x3F));
  WriteFile(Path("v0.wav"), Extensible(f, data, 0, 0x3F));  // 0: the container's width
  WriteFile(Path("plain.wav"), Canonical(f, data));
  const auto open = [this](const char* name) { return CWave(SOpenSource{Path(name).c_str()}); };
  const CWave back = open("back.wav");
  const CWave side = open("side.wav");
  const CWave v20 = open("v20.wav");
  const CWave v0 = open("v0.wav");
  const CWave plain = open("plain.wav");
  EXPECT_EQ(Refusal([&] { CheckSameChannels(back, side); }),
            "file " + Path("back.wav") + " and file " + Path("side.wav") +
                " place their channels differently (0x0000003F, 0x0000060F)");
  EXPECT_EQ(Refusal([&] { CheckSameChannels(back, v20); }),
            "file " + Path("back.wav") + " and file " + Path("v20.wav") + " have different valid bits (24, 20)");
  EXPECT_EQ(Refusal([&] { CheckSameChannels(plain, v20); }),
            "file " + Path("plain.wav") + " and file " + Path("v20.wav") + " have different valid bits (24, 20)");
  for (const auto& [x, y] : {std::pair<const CWave*, const CWave*>{&plain, &back}, {&side, &plain}, {&back, &v0}}) {
    SCOPED_TRACE(std::string(x->Name()) + " " + y->Name());
    EXPECT_NO_THROW(CheckSameChannels(*x, *y));
  }
}

}  // namespace
