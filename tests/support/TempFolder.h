// A fresh folder under the system's temporary folder for one test, removed with
// the object. With KLIPSTER_CHECK_MEM_REPORTS set in the environment (the run of
// the end-to-end tests against a klipster built with KLIPSTER_MEM_DEBUG), a test
// fails when its folder holds a report of the allocator's debug mode
// ("ClearMem.dbg": a leak, "QueryMem.dbg": an overrun or a bad release) before
// the folder is removed; the failure shows the report.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
    if (std::getenv("KLIPSTER_CHECK_MEM_REPORTS") != nullptr) CheckNoMemReports();
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
  void CheckNoMemReports() const {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name != "ClearMem.dbg" && name != "QueryMem.dbg") continue;
      std::ostringstream text;
      text << std::ifstream(it->path(), std::ios::binary).rdbuf();
      ADD_FAILURE() << "the allocator's debug mode wrote " << it->path() << ":\n" << text.str();
    }
  }

  std::filesystem::path m_path;
};

}  // namespace testsupport
