// Helpers of the trap report tests: the report files in a folder, their bytes, and
// the reader's parser on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/Trap/TrapReportReader.h"

namespace testsupport {

// The files named *.EXC in the folder, sorted.
inline std::vector<std::filesystem::path> ReportFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".EXC") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

inline std::vector<BYTE> FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parsed report; a failure of the test when it does not read.
inline STrapReport ParseReport(const std::vector<BYTE>& bytes) {
  STrapReport report;
  std::string why;
  EXPECT_EQ(TgReadTrapReport(bytes, &report, &why), TrapReportRead::kOk) << why;
  return report;
}

// True when the folder holds exactly one report and it reads; *report is it.
inline bool TheOnlyReport(const std::filesystem::path& folder, STrapReport* report) {
  const std::vector<std::filesystem::path> files = ReportFiles(folder);
  EXPECT_EQ(files.size(), 1u) << folder;
  if (files.size() != 1) return false;
  std::string why;
  const TrapReportRead read = TgReadTrapReport(FileBytes(files[0]), report, &why);
  EXPECT_EQ(read, TrapReportRead::kOk) << why;
  return read == TrapReportRead::kOk;
}

// The names of the chain entries, innermost first.
inline std::vector<std::string> ChainNames(const STrapReport& r) {
  std::vector<std::string> names;
  for (const STrapReportChainEntry& e : r.chain) names.push_back(e.name);
  return names;
}

}  // namespace testsupport
