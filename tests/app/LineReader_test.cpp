// The line reader: lines cut at line feeds with one CR dropped, a byte-order
// mark dropped from the first line only, the last line without its line feed,
// lines and CRLF pairs across the 65536-byte buffer, and the open's refusals.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "app/LineReader.h"
#include "lib/Mem/CString.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace {

using namespace testsupport;

constexpr std::size_t kBuffer = 65536;

// The lines as read, each with its number; long ones shortened to their length
// and ends, so that a failure stays readable.
std::string Shown(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    text += std::to_string(i + 1) + ": ";
    text += l.size() <= 40
                ? "\"" + l + "\""
                : std::to_string(l.size()) + " bytes \"" + l.substr(0, 8) + "..." + l.substr(l.size() - 8) + "\"";
    text += "\n";
  }
  return text;
}

class LineReaderTest : public ::testing::Test {
protected:
  // Every line of a file of these bytes; the reader's numbers are checked to
  // count them.
  std::vector<std::string> Lines(const std::string& content) const {
    WriteFile(path, Bytes(content.begin(), content.end()));
    CLineReader reader(path.c_str());
    EXPECT_EQ(reader.Number(), 0u);
    std::vector<std::string> lines;
    std::string line = "left over";
    while (reader.Next(line)) {
      lines.push_back(line);
      EXPECT_EQ(reader.Number(), lines.size());
    }
    EXPECT_EQ(line, "");
    // The end stays the end.
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(reader.Number(), lines.size());
    EXPECT_STREQ(reader.Name(), path.c_str());
    return lines;
  }

  TempFolder folder;
  const std::string path = (folder / "list.txt").string();
};

struct LinesCase {
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};

TEST_F(LineReaderTest, CutsTheFileIntoLines) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string a(kBuffer - 1, 'a');  // with its line feed, the first buffer exactly
  const std::string b(kBuffer, 'b');
  const std::string c(kMaxLineBytes, 'c');  // the longest line
  const LinesCase cases[] = {
      {"an empty file has no line", "", {}},
      {"a line feed alone is one empty line", "\n", {""}},
      {"the last line without its line feed", "one\ntwo", {"one", "two"}},
      {"no empty line behind the last line feed", "one\ntwo\n", {"one", "two"}},
      {"empty lines count", "\n\nx\n\n", {"", "", "x", ""}},
      {"CRLF and LF mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"one CR dropped, one kept, one inside", "a\r\r\nb\rc\n\r", {"a\r", "b\rc", ""}},
      {"a byte-order mark on the first line only", bom + "one\n" + bom + "two\n", {"one", bom + "two"}},
      {"a byte-order mark before CRLF", bom + "\r\nx", {"", "x"}},
      {"a byte-order mark alone", bom, {""}},
      {"a part of one is kept", "\xEF\xBBx\n", {"\xEF\xBBx"}},
      {"a byte-order mark behind an empty first line is kept", "\n" + bom + "x", {"", bom + "x"}},
      // The buffer's boundary.
      {"a line feed as the buffer's last byte", a + "\nnext\n", {a, "next"}},
      {"a line feed as the next buffer's first byte", b + "\nnext", {b, "next"}},
      {"CR and LF on the two sides of the boundary", a + "\r\nnext\r\n", {a, "next"}},
      {"a CR as the buffer's last byte inside a line",
       "yy\n" + std::string(kBuffer - 4, 'a') + "\rx\n",
       {"yy", std::string(kBuffer - 4, 'a') + "\rx"}},
      {"exactly one buffer without a line feed", b, {b}},
      {"the longest line across the boundary between short ones", "x\n" + c + "\ny", {"x", c, "y"}},
      {"a CR as the file's last byte behind a long line", c + "\r", {c}},
  };
  for (const LinesCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Shown(Lines(k.content)), Shown(k.lines));
  }
}

// Many short lines: the lines that the boundaries cut are put together whole,
// and none is lost or counted twice.
TEST_F(LineReaderTest, ManyLinesAcrossBoundaries) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; content.size() < 3 * kBuffer; ++i) {
    expected.push_back("line " + std::to_string(i) + (i % 3 == 0 ? "" : " with more words"));
    content += expected.back() + (i % 2 == 0 ? "\r\n" : "\n");
  }
  EXPECT_EQ(Shown(Lines(content)), Shown(expected));
}

// A line longer than kMaxLineBytes (a file without line feeds, such as a device
// of zeros) is refused with its number, whatever the buffers it runs over.
TEST_F(LineReaderTest, RefusesALineLongerThanItsLimit) {
  const std::string longest(kMaxLineBytes, 'x');
  for (const auto& [content, number] : {std::pair<std::string, int>{"a\n" + longest + "y\nb\n", 2},
                                        {longest + "yy", 1},
                                        {std::string(5 * kBuffer, '\0'), 1},
                                        {"a\nb\n" + longest + "\r\r\n", 3}}) {
    SCOPED_TRACE(number);
    WriteFile(path, Bytes(content.begin(), content.end()));
    CLineReader reader(path.c_str());
    std::string line;
    try {
      while (reader.Next(line)) {
      }
      ADD_FAILURE() << "read to its end";
    } catch (CString e) {
      EXPECT_EQ(e.Text(), path + ":" + std::to_string(number) + ": line longer than 65536 bytes");
    }
  }
}

TEST_F(LineReaderTest, RefusesWhatItCannotOpen) {
  WriteFile(folder / "plain", Bytes{'x'});
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {path, "rc = 110 (No such file or directory)"},
      {folder.path().string(), "rc = 5 (Is a directory)"},
      {(folder / "plain" / "x").string(), "rc = 3 (Not a directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      CLineReader reader(c.name.c_str());
      ADD_FAILURE() << "opened";
    } catch (CString e) {
      EXPECT_EQ(e.Text(), "can not open file " + c.name + ", " + c.reason);
    }
  }
}

}  // namespace
