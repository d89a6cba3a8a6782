// What stands at the name of an appended report file before the report opens it:
// nothing, a regular file, a symbolic link to a file or to nothing, a FIFO with or
// without a reader, a folder. Only the first two take the report.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace testsupport {

enum class Planted { kNothing, kFile, kLinkToAFile, kDanglingLink, kFifo, kFifoWithAReader, kFolder };

struct PlantedCase {
  const char* name;
  Planted planted;
  bool taken;  // the report goes to the file of the name
};
// A case prints as its name, which also names it.
inline void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

inline auto AllPlantedCases() {
  return testing::Values(
      PlantedCase{"Nothing", Planted::kNothing, true}, PlantedCase{"File", Planted::kFile, true},
      PlantedCase{"LinkToAFile", Planted::kLinkToAFile, false},
      PlantedCase{"DanglingLink", Planted::kDanglingLink, false}, PlantedCase{"Fifo", Planted::kFifo, false},
      PlantedCase{"FifoWithAReader", Planted::kFifoWithAReader, false}, PlantedCase{"Folder", Planted::kFolder, false});
}

inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plants the case's thing at name; a link points to name + ".target". A planted
// file holds kBefore with mode 0640.
class CPlantedName {
public:
  static constexpr const char* kBefore = "before\n";
  static constexpr const char* kTargetText = "target\n";

  CPlantedName(const std::filesystem::path& name, Planted planted)
      : m_name(name), m_target(name.string() + ".target"), m_planted(planted) {
    namespace fs = std::filesystem;
    switch (planted) {
      case Planted::kNothing: break;
      case Planted::kFile:
        std::ofstream(name) << kBefore;
        EXPECT_EQ(chmod(name.c_str(), 0640), 0);
        break;
      case Planted::kLinkToAFile:
        std::ofstream(m_target) << kTargetText;
        fs::create_symlink(m_target, name);
        break;
      case Planted::kDanglingLink: fs::create_symlink(m_target, name); break;
      case Planted::kFifo: EXPECT_EQ(mkfifo(name.c_str(), 0600), 0); break;
      case Planted::kFifoWithAReader:
        EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
        m_reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(m_reader, 0);
        break;
      case Planted::kFolder: fs::create_directory(name); break;
    }
  }
  ~CPlantedName() {
    if (m_reader >= 0) close(m_reader);
  }
  CPlantedName(const CPlantedName&) = delete;
  CPlantedName& operator=(const CPlantedName&) = delete;

  // After the report: a file that took it holds what was there before and then
  // the report, with mode 0600 when the report created it; anything else at the
  // name is as it was planted - a link's target keeps its bytes (a missing one is
  // not made) and a FIFO's reader got nothing. mask is applied to the file's text
  // before it is compared (the date lines of the debug reports).
  void ExpectReport(const std::string& report, std::string (*mask)(std::string) = nullptr) const {
    namespace fs = std::filesystem;
    struct stat info {};
    switch (m_planted) {
      case Planted::kNothing:
      case Planted::kFile:
        ASSERT_EQ(lstat(m_name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, m_planted == Planted::kFile ? 0640u : 0600u);
        EXPECT_EQ(mask != nullptr ? mask(FileText(m_name)) : FileText(m_name),
                  (m_planted == Planted::kFile ? kBefore : "") + report);
        break;
      case Planted::kLinkToAFile:
        EXPECT_TRUE(fs::is_symlink(m_name));
        EXPECT_EQ(FileText(m_target), kTargetText);
        break;
      case Planted::kDanglingLink:
        EXPECT_TRUE(fs::is_symlink(m_name));
        EXPECT_FALSE(fs::exists(m_target));
        break;
      case Planted::kFifo:
      case Planted::kFifoWithAReader:
        EXPECT_TRUE(fs::is_fifo(m_name));
        if (m_reader >= 0) {
          char byte = 0;
          EXPECT_LE(read(m_reader, &byte, 1), 0);
        }
        break;
      case Planted::kFolder: EXPECT_TRUE(fs::is_empty(m_name)); break;
    }
  }

private:
  std::filesystem::path m_name;
  std::filesystem::path m_target;
  Planted m_planted;
  int m_reader = -1;
};

}  // namespace testsupport
