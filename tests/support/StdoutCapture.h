// Captures what the process writes to standard output while the object lives:
// what stdio holds is flushed first, then descriptor 1 leads into a pipe until
// Finish puts the old standard output back and returns the text. A thread drains
// the pipe meanwhile, so a long output never blocks the writer. Raw writes to
// descriptor 1 (the interrupt path's texts) are captured as well.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport {

class StdoutCapture {
public:
  StdoutCapture() {
    std::fflush(stdout);
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    m_saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || ::dup2(ends[1], STDOUT_FILENO) != STDOUT_FILENO) std::abort();
    ::close(ends[1]);
    m_reader = std::thread([this, in = ends[0]] {
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n > 0) {
          m_text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      ::close(in);
    });
  }
  ~StdoutCapture() { Finish(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture (once) and returns everything written during it.
  std::string Finish() {
    if (m_saved >= 0) {
      std::fflush(stdout);
      ::dup2(m_saved, STDOUT_FILENO);  // the pipe's last writing end goes: the reader sees its end
      ::close(m_saved);
      m_saved = -1;
      m_reader.join();
    }
    return m_text;
  }

private:
  int m_saved = -1;
  std::thread m_reader;
  std::string m_text;
};

}  // namespace testsupport
