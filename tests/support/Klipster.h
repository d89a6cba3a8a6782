// Helpers of the end-to-end tests: WAV files written byte by byte, files read
// back, a fresh temporary folder per test, and build/klipster run in it with its
// standard output and exit status captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace ktest {

namespace fs = std::filesystem;
using namespace testsupport;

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

// A fresh folder (removed with the object) in which klipster and shell commands run.
class TempDir : public TempFolder {
public:
  // Runs a shell command in the folder; its standard output and error go to files.
  RunResult Shell(const std::string& command) const {
    const fs::path out = path() / ".stdout";
    const fs::path err = path() / ".stderr";
    const std::string line = "cd " + ShellQuote(path().string()) + " && { " + command + " ; } >" +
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
      const fs::path in = path() / ".stdin";
      std::ofstream(in, std::ios::binary) << input;
      command = "cat ";
      command += ShellQuote(in.string());
      command += " | ";
    }
    // Appended piece by piece: a literal + a temporary string, inlined at -O3,
    // draws GCC 12's false -Wrestrict warning.
    command += ShellQuote(KLIPSTER_BIN);
    for (const std::string& a : args) {
      command += ' ';
      command += ShellQuote(a);
    }
    if (input.empty()) command += " </dev/null";
    return Shell(command);
  }
};

}  // namespace ktest
