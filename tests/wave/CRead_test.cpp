// The read buffer: reads min(its size, remaining) bytes from the current file
// position, wherever that lies within a page, and reports errors as an empty fill.
#include "wave/CRead.h"

#include <gtest/gtest.h>

#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

using ReadTest = TempDirTest;

TEST_F(ReadTest, FillsFromTheCurrentPositionUpToTheLimits) {
  const Bytes file = Pattern(20000);
  WriteFile(Path("f.bin"), file);
  CRead buffer(5000);
  const HFILE h = OpenToRead("f.bin");
  ASSERT_NE(h, 0u);
  // Each expected fill is the smallest of the buffer's 5000 bytes, the remaining count and what
  // the file still holds: from 17000 only 20000 - 17000 = 3000 bytes are left, while from 4095 the
  // remaining count of 3000 decides. Positions 4095 and 4097 lie on either side of a page
  // boundary, and 20000 is the end of the file, where an empty fill is no error.
  struct Case {
    std::int64_t position;
    ULONG remaining;
    ULONG filled;
  } cases[] = {{0, 0xFFFFFFFFu, 5000},     {44, 100000, 5000}, {4095, 3000, 3000},
               {17000, 0xFFFFFFFFu, 3000}, {4097, 0, 0},       {20000, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(DosSetFilePtr(h, c.position, FILE_BEGIN, nullptr), NO_ERROR);
    buffer.Read(h, c.remaining);
    EXPECT_EQ(buffer.readError, NO_ERROR);
    ASSERT_EQ(buffer.filled, c.filled);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.Bytes());
    EXPECT_EQ(Bytes(bytes, bytes + c.filled), Bytes(file.begin() + c.position, file.begin() + c.position + c.filled));
  }
  DosClose(h);
  buffer.Read(h, 100);  // no longer open
  EXPECT_EQ(buffer.filled, 0u);
  // The last case also left an empty fill, so only the error code tells a failed read from the end
  // of the file.
  EXPECT_EQ(buffer.readError, ERROR_INVALID_HANDLE);
}

TEST_F(ReadTest, ReadsAskForWholeFramesAndAtLeastOne) {
  const Bytes file = Pattern(100000);
  WriteFile(Path("f.bin"), file);
  const HFILE h = OpenToRead("f.bin");
  ASSERT_NE(h, 0u);
  // The size is cut to whole frames, 5000 / 6 = 833 frames or 4998 bytes, but is never less than
  // one frame, so 1 becomes 6 and 4 becomes 12000. In the first case the remaining 60000 is the
  // limit.
  const struct {
    ULONG bufferSize;
    ULONG blockAlign;
    ULONG filled;
  } cases[] = {{409600, 6, 60000}, {5000, 6, 4998}, {1, 6, 6}, {4, 12000, 12000}, {5000, 4, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferSize << " " << c.blockAlign);
    CRead buffer(c.bufferSize);
    buffer.FitFrames(c.blockAlign);
    ASSERT_EQ(DosSetFilePtr(h, 44, FILE_BEGIN, nullptr), NO_ERROR);
    buffer.Read(h, 60000);
    ASSERT_EQ(buffer.filled, c.filled);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.Bytes());
    EXPECT_EQ(Bytes(bytes, bytes + c.filled), Slice(file, 44, c.filled));
  }
  DosClose(h);
}

TEST_F(ReadTest, BuffersSharingACursorReadOnFromWhereTheOtherStopped) {
  const Bytes file = Pattern(30000);
  WriteFile(Path("f.bin"), file);
  CRead buffers[2] = {CRead(7000), CRead(7000)};
  const HFILE h = OpenToRead("f.bin");
  ASSERT_NE(h, 0u);
  ASSERT_EQ(DosSetFilePtr(h, 44, FILE_BEGIN, nullptr), NO_ERROR);
  std::uint64_t cursor = 44;
  for (CRead& b : buffers) b.FollowCursor(&cursor);
  Bytes read;
  ULONG remaining = 25000;
  for (int k = 0; remaining != 0; k = 1 - k) {
    // Taken before the read, which moves the cursor on by what it filled.
    const std::uint64_t position = cursor;
    buffers[k].Read(h, remaining);
    // An empty fill would leave remaining unchanged and the loop would never end.
    ASSERT_NE(buffers[k].filled, 0u);
    // The bytes lie at the file position's offset within a page.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffers[k].Bytes()) % 4096, position % 4096);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffers[k].Bytes());
    read.insert(read.end(), bytes, bytes + buffers[k].filled);
    remaining -= buffers[k].filled;
  }
  // 25044 is short of the file's 30000 bytes, so the remaining count ends the reading here, not
  // the end of the file.
  EXPECT_EQ(cursor, 44u + 25000u);
  EXPECT_EQ(read, Bytes(file.begin() + 44, file.begin() + 44 + 25000));
  DosClose(h);
}

}  // namespace
