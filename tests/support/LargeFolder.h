// A folder on the tmpfs /dev/shm for an end-to-end test that writes gigabytes of
// real data, so that a disk's write-back does not make it slow: test runs of
// other processes (several builds' tests at once) take turns through one lock,
// a folder a killed run left behind is removed first, and a test is skipped
// where the tmpfs lacks the room.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class LargeFolder {
public:
  LargeFolder() = default;
  ~LargeFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    if (m_lock >= 0) ::close(m_lock);
  }
  LargeFolder(const LargeFolder&) = delete;
  LargeFolder& operator=(const LargeFolder&) = delete;

  // Takes this process's turn and makes the folder; the reason when it cannot
  // (then the test is skipped), else "".
  std::string Make(std::uint64_t bytesNeeded) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec)) return "needs the tmpfs /dev/shm";
    m_lock = ::open("/dev/shm/klipster-large.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (m_lock >= 0) ::flock(m_lock, LOCK_EX);
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
      const std::string name = entry.path().filename().string();
      const std::string lead = "klipster-large-";
      if (!name.starts_with(lead)) continue;
      const long pid = std::strtol(name.c_str() + lead.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0) fs::remove_all(entry.path(), ec);
    }
    const fs::space_info space = fs::space("/dev/shm", ec);
    if (ec || space.available < bytesNeeded)
      return "needs " + std::to_string((bytesNeeded >> 30) + 1) + " GiB free on the tmpfs /dev/shm";
    m_path = fs::path("/dev/shm") / ("klipster-large-" + std::to_string(::getpid()));
    fs::create_directories(m_path);
    return "";
  }

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
  int m_lock = -1;
  std::filesystem::path m_path;
};

}  // namespace testsupport
