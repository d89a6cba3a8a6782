// Path tests: files, directories, missing paths, links.
#include "lib/IfPath/TgIfPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

TEST(TgIfPathTest, TellsFilesDirectoriesAndMissingPathsApart) {
  std::random_device random;
  // The random suffix keeps runs apart. create_directory gives false for a directory that already
  // exists, and the ASSERT then ends the test before it writes into it.
  const auto dir = std::filesystem::temp_directory_path() / ("klipster-ifpath-" + std::to_string(random()));
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  std::ofstream(dir / "f.wav") << "x";
  std::filesystem::create_directory(dir / "d.wav");
  std::filesystem::create_symlink(dir / "f.wav", dir / "link.wav");
  // The target is never created, so the link itself exists but leads nowhere. Both functions must
  // answer 0, which shows that they judge the target and not the link.
  std::filesystem::create_symlink(dir / "gone.wav", dir / "dangling.wav");
  struct Case {
    const char* name;
    ULONG path;
    ULONG file;
  } cases[] = {{"f.wav", 1, 1}, {"d.wav", 1, 0}, {"link.wav", 1, 1}, {"dangling.wav", 0, 0}, {"none.wav", 0, 0}};
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    EXPECT_EQ(TgIfPath(path.c_str()), c.path) << c.name;
    EXPECT_EQ(TgIfFile(path.c_str()), c.file) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
