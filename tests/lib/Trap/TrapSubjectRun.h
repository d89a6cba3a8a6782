// Starting trap_subject (trap_subject.cpp) with argv[0] in a given folder, so that
// its trap report lands there.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testsupport {

inline constexpr const char* kSubjectLongName = "TrapSubject::AFunctionNamed34Chars";

struct SSubjectRun {
  int status = 0;  // as waitpid gives it
  pid_t pid = 0;
  std::string program;  // argv[0]
};

// Runs the subject with argv[0] = <folder>/trap_subject and the arguments.
inline SSubjectRun RunSubject(const TempFolder& folder, const std::vector<std::string>& args) {
  SSubjectRun run;
  run.program = (folder.path() / "trap_subject").string();
  std::vector<const char*> argv{run.program.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  run.pid = fork();
  if (run.pid == 0) {
    execv(TRAP_SUBJECT_BIN, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  waitpid(run.pid, &run.status, 0);
  return run;
}

inline bool KilledBy(int status, int signalNumber) { return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber; }

}  // namespace testsupport
