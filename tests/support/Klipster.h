// Helpers of the end-to-end tests: WAV files written byte by byte, files read
// back, a fresh temporary folder per test, and build/klipster run in it with its
// standard output and exit status captured.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ktest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
inline std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct Format {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t formatTag = 1;
  std::uint16_t blockAlign() const { return static_cast<std::uint16_t>(channels * (bits / 8)); }
};

// The 16 bytes of a PCM fmt chunk body.
inline Bytes FmtBody(const Format& f) {
  Bytes b;
  Put16(b, f.formatTag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.rate * f.blockAlign());
  Put16(b, f.blockAlign());
  Put16(b, f.bits);
  return b;
}

// The canonical 44-byte header; statedSize (when not -1) replaces the data size.
inline Bytes Header(const Format& f, std::uint32_t dataSize) {
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, 36 + dataSize);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Bytes fmt = FmtBody(f);
  b.insert(b.end(), fmt.begin(), fmt.end());
  PutTag(b, "data");
  Put32(b, dataSize);
  return b;
}

inline Bytes Canonical(const Format& f, const Bytes& data, std::int64_t statedSize = -1) {
  Bytes b = Header(f, statedSize >= 0 ? static_cast<std::uint32_t>(statedSize) : static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A file as other programs write it: an 18-byte fmt chunk (cbSize 0) and/or a
// LIST chunk between fmt and data.
inline Bytes WithChunks(const Format& f, const Bytes& data, bool fmt18, bool list) {
  Bytes body;
  PutTag(body, "WAVE");
  PutTag(body, "fmt ");
  Put32(body, fmt18 ? 18 : 16);
  Bytes fmt = FmtBody(f);
  body.insert(body.end(), fmt.begin(), fmt.end());
  if (fmt18) Put16(body, 0);
  if (list) {
    static const char kInfo[] = "INFOISFT\x0e\0\0\0Lavf60.16.100";  // 26 bytes with the last NUL
    const std::string info(kInfo, sizeof kInfo);
    PutTag(body, "LIST");
    Put32(body, static_cast<std::uint32_t>(info.size()));
    body.insert(body.end(), info.begin(), info.end());
  }
  PutTag(body, "data");
  Put32(body, static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Sample data with a recognisable pattern: byte i is (i * 7 + 3) mod 256.
inline Bytes Pattern(std::size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3 + seed * 31);
  return b;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// True when the header sizes describe the file's length (canonical layout).
inline bool HeaderMatchesLength(const Bytes& file) {
  return file.size() >= 44 && Get32(file, 4) == file.size() - 8 && Get32(file, 40) == file.size() - 44;
}

// The output with the figures that depend on timing (throughput, time left, used
// time) replaced by "N", so that the rest can be compared byte for byte.
inline std::string MaskRunFigures(std::string s) {
  for (const std::string lead : {"%   ", "still ", "used time: "}) {
    for (std::size_t at = s.find(lead); at != std::string::npos; at = s.find(lead, at + 1)) {
      const std::size_t from = at + lead.size();
      std::size_t to = from;
      while (to < s.size() && s[to] >= '0' && s[to] <= '9') ++to;
      if (to > from) s.replace(from, to - from, "N");
    }
  }
  return s;
}

// The text in single quotes for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Exit status of a std::system result: the exit code, or 128 + the signal.
inline int ExitStatus(int waitStatus) {
  if (waitStatus == -1) return -1;
  const int signal = waitStatus & 0x7F;
  return signal != 0 ? 128 + signal : (waitStatus >> 8) & 0xFF;
}

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error (klipster writes nothing there)
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
      m_path = fs::temp_directory_path() /
               ("klipster-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
      if (fs::create_directory(m_path)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }

  // Runs a shell command in the folder; its standard output and error go to files.
  RunResult Shell(const std::string& command) const {
    const fs::path out = m_path / ".stdout";
    const fs::path err = m_path / ".stderr";
    const std::string line = "cd " + ShellQuote(m_path.string()) + " && { " + command + " ; } >" +
                             ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    RunResult r;
    r.status = ExitStatus(std::system(line.c_str()));
    r.out = ReadText(out);
    r.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // Runs klipster with the arguments (each one argument, as a shell passes it);
  // standard input is the given text (from a pipe), or /dev/null when empty.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    std::string command;
    if (!input.empty()) {
      const fs::path in = m_path / ".stdin";
      std::ofstream(in, std::ios::binary) << input;
      command = "cat " + ShellQuote(in.string()) + " | ";
    }
    command += ShellQuote(KLIPSTER_BIN);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    if (input.empty()) command += " </dev/null";
    return Shell(command);
  }

private:
  fs::path m_path;
};

}  // namespace ktest
