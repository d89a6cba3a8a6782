// Helpers of the end-to-end tests of standard input and output: whether a tool
// is installed, every file of a folder with its bytes (a refused run changes
// none), and klipster at the end or in the middle of a shell pipe.
#pragma once

#include <map>
#include <string>

#include "support/Klipster.h"

namespace ktest {

inline bool Have(const TempDir& dir, const char* tool) {
  return dir.Shell(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

// Every regular file of the folder (and its subfolders) with its bytes.
inline std::map<std::string, Bytes> Snapshot(const TempDir& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir.path()).string()] = ReadFile(entry.path());
  return files;
}

// klipster with the arguments, quoted for the shell, as one word of a command.
inline std::string Klipster(const std::vector<std::string>& args) {
  std::string command = ShellQuote(KLIPSTER_BIN);
  for (const std::string& a : args) {
    command += ' ';
    command += ShellQuote(a);
  }
  return command;
}

// "producer | klipster args": its standard output and error, and klipster's
// status (not the pipe's last command's).
inline RunResult FromPipe(const TempDir& dir, const std::string& producer, const std::vector<std::string>& args) {
  RunResult r = dir.Shell(producer + " | " + Klipster(args) + "; echo $? >.status");
  r.status = std::stoi(ReadText(dir / ".status"));
  fs::remove(dir / ".status");
  return r;
}

}  // namespace ktest
