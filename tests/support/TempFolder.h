// A fresh folder under the system's temporary folder for one test, removed with
// the object.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
public:
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string prefix = "klipster-test-" + std::to_string(stamp) + "-";
    do {
      m_path = std::filesystem::temp_directory_path() / (prefix + std::to_string(counter.fetch_add(1)));
    } while (!std::filesystem::create_directory(m_path));
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
  std::filesystem::path m_path;
};

}  // namespace testsupport
