// The read buffer: reads min(bufferSize, remaining) bytes from the current file
// position, wherever that lies within a page, and reports errors as an empty fill.
#include "wave/CRead.h"

#include <gtest/gtest.h>

#include "wave/Settings.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

class ReadTest : public TempDirTest {
protected:
  void TearDown() override {
    bufferSize = 409600;
    TempDirTest::TearDown();
  }
};

TEST_F(ReadTest, FillsFromTheCurrentPositionUpToTheLimits) {
  const Bytes file = Pattern(20000);
  WriteFile(Path("f.bin"), file);
  bufferSize = 5000;
  CRead buffer;
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f.bin").c_str(), &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                    OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr),
            NO_ERROR);
  struct Case {
    std::int64_t position;
    ULONG remaining;
    ULONG filled;
  } cases[] = {{0, 0xFFFFFFFFu, 5000}, {44, 100000, 5000}, {4095, 3000, 3000}, {17000, 0xFFFFFFFFu, 3000},
               {4097, 0, 0},         {20000, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(DosSetFilePtr(h, c.position, FILE_BEGIN, nullptr), NO_ERROR);
    buffer.Read(h, c.remaining);
    EXPECT_EQ(buffer.readError, NO_ERROR);
    ASSERT_EQ(buffer.filled, c.filled);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.PSZ());
    EXPECT_EQ(Bytes(bytes, bytes + c.filled), Bytes(file.begin() + c.position, file.begin() + c.position + c.filled));
  }
  DosClose(h);
  buffer.Read(h, 100);  // no longer open
  EXPECT_EQ(buffer.filled, 0u);
  EXPECT_EQ(buffer.readError, ERROR_INVALID_HANDLE);
}

}  // namespace
