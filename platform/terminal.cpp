#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/exceptions.h"

namespace {

// The settings to put back; written before raw mode starts, read by the handler.
termios savedSettings{};
std::atomic<bool> settingsChanged{false};

constexpr int kEndSignals[] = {PLATFORM_SIGINT, PLATFORM_SIGTERM, PLATFORM_SIGHUP, PLATFORM_SIGQUIT};

void RestoreSettings() {
  if (settingsChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

// Runs inside the dispatcher: only tcsetattr, write and _exit.
void RestoreAndEnd(int signalNumber) {
  RestoreSettings();
  static const char newline = '\n';
  (void)!write(STDOUT_FILENO, &newline, 1);
  PlatformExitProcess(128 + signalNumber);
}

int ReadOneByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Raw mode for the lifetime of the object, with the end signals routed to the
// restoring handler; the previous handlers come back in the destructor.
class CRawTerminal {
public:
  CRawTerminal() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
    for (int i = 0; i < 4; ++i) m_previous[i] = PlatformSetProgramSignalHandler(kEndSignals[i], RestoreAndEnd);
    termios raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    settingsChanged.store(true);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) settingsChanged.store(false);
    m_active = true;
  }
  ~CRawTerminal() {
    if (!m_active) return;
    RestoreSettings();
    for (int i = 0; i < 4; ++i) PlatformSetProgramSignalHandler(kEndSignals[i], m_previous[i]);
  }
  CRawTerminal(const CRawTerminal&) = delete;
  CRawTerminal& operator=(const CRawTerminal&) = delete;

private:
  PlatformSignalHandler m_previous[4]{};
  bool m_active = false;
};

}  // namespace

bool PlatformStdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

int PlatformReadKey() {
  if (!PlatformStdinIsTerminal()) return ReadOneByte();
  CRawTerminal raw;
  const int key = ReadOneByte();
  // Without line editing the end-of-input key (Ctrl-D) arrives as a byte.
  if (key >= 0 && key != _POSIX_VDISABLE && key == savedSettings.c_cc[VEOF]) return -1;
  return key;
}
