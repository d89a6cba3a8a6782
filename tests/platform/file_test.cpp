// File services: open actions and what they report, share modes, whole-amount
// transfers, 64-bit file pointers, path queries, file identity, disk full.
#include "platform/file.h"
#include "platform/reason.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace {

// GoogleTest constructs a new fixture object for every test, so each test has its own folder
// object and short names like "f" can be reused. The tests that count directory entries depend on
// the folder starting out empty.
class FileTest : public ::testing::Test {
protected:
  std::string Path(const char* name) const { return (dir / name).string(); }
  // The stream is a temporary that dies at the end of the statement, so the content is flushed and
  // the file closed before Make returns. An existing file of that name is overwritten.
  void Make(const char* name, const std::string& content) { std::ofstream(Path(name), std::ios::binary) << content; }
  // A file that cannot be opened yields an empty string, just like an empty file. Tests that must
  // tell the two apart also ask whether the name exists.
  std::string Content(const char* name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testsupport::TempFolder folder;
  // Refers into folder, which must stay declared above it because members are initialised in
  // declaration order.
  const std::filesystem::path& dir = folder.path();
};

// Names no access flag: a handle opened this way reads but cannot write, which the "write to a
// source" case further down relies on.
constexpr ULONG kSourceMode = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE;
// Denies reading to others, so it conflicts with a kSourceMode handle on the same file whichever
// of the two is opened first.
constexpr ULONG kTargetMode = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYREAD | OPEN_ACCESS_READWRITE;

// One row of the open table. The action is compared only when rc is NO_ERROR, so the 0 in the
// refused rows is never looked at. An empty contentAfter means the file exists with nothing in it,
// unlike null.
struct OpenCase {
  const char* label;
  bool exists;
  ULONG openAction;
  APIRET rc;
  ULONG action;
  const char* contentAfter;  // null: the file must not exist
};

TEST_F(FileTest, OpenActionsReportWhatTheyDid) {
  const OpenCase cases[] = {
      {"open existing", true, OPEN_ACTION_OPEN_IF_EXISTS, NO_ERROR, FILE_EXISTED, "old"},
      {"open missing", false, OPEN_ACTION_OPEN_IF_EXISTS, ERROR_OPEN_FAILED, 0, nullptr},
      {"create new", false, OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_CREATED, ""},
      {"create over existing", true, OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0, "old"},
      {"replace existing", true, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_TRUNCATED,
       ""},
      {"replace missing", false, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_CREATED, ""},
      {"append existing", true, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, NO_ERROR, FILE_EXISTED, "old"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The row before may have left the file behind; removing a missing one is no error. Each row
    // thus starts from exactly the state its exists field names.
    std::filesystem::remove(Path("f"));
    if (c.exists) Make("f", "old");
    HFILE h = 0;
    ULONG action = 0;
    // For "replace existing" the file holds "old" beforehand; the call must return NO_ERROR,
    // report FILE_TRUNCATED and leave the file empty. For "create over existing" it must fail and
    // "old" must survive.
    EXPECT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, c.openAction, kTargetMode, nullptr), c.rc);
    if (c.rc == NO_ERROR) {
      EXPECT_GT(h, 2u);  // never a standard stream, never 0
      EXPECT_EQ(action, c.action);
      DosClose(h);
    }
    if (c.contentAfter == nullptr)
      EXPECT_FALSE(std::filesystem::exists(Path("f")));
    else
      EXPECT_EQ(Content("f"), c.contentAfter);
  }
}

// A file made with its content appears only with it: the writer runs before the
// name exists; a name that exists is refused and left alone; a writer that fails
// leaves nothing behind.
TEST_F(FileTest, ACreatedFileAppearsWithItsContent) {
  // Carries the test's wishes into the writer and its observation back out. The flag starts as
  // true so that the later check for false also fails if the writer was never called.
  struct SWriter {
    std::string path;
    bool existedWhileWriting = true;
    APIRET result = NO_ERROR;
  };
  // The lambda captures nothing; everything it needs comes through the context pointer, which is
  // the SWriter handed to PlatformCreateWithContent.
  const PlatformContentWriter write = [](HFILE handle, void* context) {
    auto* writer = static_cast<SWriter*>(context);
    // This has to be asked from inside the callback, because by the time the creating call has
    // returned successfully the name is there.
    writer->existedWhileWriting = std::filesystem::exists(writer->path);
    // A writer told to fail returns before it writes a byte, and its code is what the creating
    // call is expected to pass on.
    if (writer->result != NO_ERROR) return writer->result;
    ULONG put = 0;
    return DosWrite(handle, "HEAD", 4, &put);
  };
  SWriter writer{Path("new.wav")};
  HFILE handle = 0;
  // Starts as true so that the false expected after a success must have been stored by the call.
  bool contentFailed = true;
  ASSERT_EQ(PlatformCreateWithContent(Path("new.wav").c_str(), &handle, kTargetMode, write, &writer, &contentFailed),
            NO_ERROR);
  EXPECT_FALSE(contentFailed);
  EXPECT_FALSE(writer.existedWhileWriting);  // where the file system makes unnamed files (tmpfs, ext4)
  ULONG put = 0;
  // The returned handle stands at offset 4, after "HEAD", so this plain write appends and the file
  // reads "HEADDATA".
  EXPECT_EQ(DosWrite(handle, "DATA", 4, &put), NO_ERROR);  // behind the content
  DosClose(handle);
  EXPECT_EQ(Content("new.wav"), "HEADDATA");

  // The writer has no fault to report in this part, so the refusal can only come from the name
  // being taken. The flag staying false is how a caller tells that from a failure of its own
  // writer.
  Make("old.wav", "old");
  writer.path = Path("old.wav");
  EXPECT_EQ(PlatformCreateWithContent(Path("old.wav").c_str(), &handle, kTargetMode, write, &writer, &contentFailed),
            ERROR_OPEN_FAILED);
  EXPECT_EQ(PlatformFileErrorNumber(), EEXIST);
  EXPECT_FALSE(contentFailed);
  EXPECT_EQ(Content("old.wav"), "old");

  // Now the writer itself fails: its ERROR_DISK_FULL comes back as the result, and contentFailed
  // turns true to show where the code came from.
  writer = SWriter{Path("failed.wav"), true, ERROR_DISK_FULL};
  EXPECT_EQ(PlatformCreateWithContent(Path("failed.wav").c_str(), &handle, kTargetMode, write, &writer, &contentFailed),
            ERROR_DISK_FULL);
  EXPECT_TRUE(contentFailed);
  EXPECT_FALSE(std::filesystem::exists(Path("failed.wav")));
  // The two entries are new.wav and old.wav. A leftover from the failed attempt would make it
  // three, whatever name it had.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

TEST_F(FileTest, DirectoriesAndMissingFoldersAreRefused) {
  HFILE h = 0;
  ULONG action = 0;
  EXPECT_EQ(DosOpen(dir.c_str(), &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, kSourceMode, nullptr),
            ERROR_ACCESS_DENIED);
  // A directory gets the same answer when it is opened for writing.
  EXPECT_EQ(DosOpen(dir.c_str(), &h, &action, 0, 0, 0x12, kTargetMode, nullptr), ERROR_ACCESS_DENIED);
  // Here the folder "no" is missing, not just the last name, which gives a different code from the
  // ERROR_OPEN_FAILED of a missing file in an existing folder.
  EXPECT_EQ(DosOpen(Path("no/such.wav").c_str(), &h, &action, 0, 0, 0x10, kTargetMode, nullptr), ERROR_PATH_NOT_FOUND);
}

// All handles are held by one thread, so an open that waited for the other side to let go would
// hang the test. It also shows that the modes apply between handles of the same process.
TEST_F(FileTest, ShareModesConflictWithoutWaiting) {
  Make("f", "data");
  HFILE reader1 = 0, reader2 = 0, writer = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &reader1, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  // Two readers that deny writing share the file; a writer that denies reading does not get in.
  EXPECT_EQ(DosOpen(Path("f").c_str(), &reader2, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  EXPECT_EQ(DosOpen(Path("f").c_str(), &writer, &action, 0, 0, 0x12, kTargetMode, nullptr), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Content("f"), "data");  // a refused replace truncates nothing
  // Both readers have to go before the writer can get in, since each of them denies writing by
  // itself.
  DosClose(reader1);
  DosClose(reader2);
  ASSERT_EQ(DosOpen(Path("f").c_str(), &writer, &action, 0, 0, 0x11, kTargetMode, nullptr), NO_ERROR);
  // The conflict seen from the other side: the writer came first and denies reading, so the reader
  // is the one refused.
  EXPECT_EQ(DosOpen(Path("f").c_str(), &reader1, &action, 0, 0, 0x01, kSourceMode, nullptr), ERROR_SHARING_VIOLATION);
  DosClose(writer);
}

TEST_F(FileTest, TransfersMoveWholeAmountsAndReportTheEnd) {
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x10, kTargetMode | OPEN_FLAGS_NO_CACHE, nullptr), NO_ERROR);
  std::string big(1 << 20, 'x');
  // The bytes step by 13 and wrap at 256, so offset 20 holds 260 - 256 = 4. As 13 is odd, the
  // pattern repeats only every 256 bytes, and a block that is lost or shifted by less than that
  // shows in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
  ULONG n = 0;
  ASSERT_EQ(DosWrite(h, big.data(), static_cast<ULONG>(big.size()), &n), NO_ERROR);
  EXPECT_EQ(n, big.size());
  // A start value other than 0 proves that the position was written by the call.
  std::uint64_t at = 99;
  ASSERT_EQ(DosSetFilePtr(h, 0, FILE_BEGIN, &at), NO_ERROR);
  EXPECT_EQ(at, 0u);
  // Asks for ten bytes more than the file holds: 1,048,586 wanted, 1,048,576 delivered, with
  // NO_ERROR.
  std::string back(big.size() + 10, '\0');
  ASSERT_EQ(DosRead(h, back.data(), static_cast<ULONG>(back.size()), &n), NO_ERROR);
  EXPECT_EQ(n, big.size());  // fewer than asked: the end of the file
  back.resize(n);
  EXPECT_EQ(back, big);
  // Reading at the end is a success with a count of 0, not an error, so callers must look at the
  // count to find the end.
  ASSERT_EQ(DosRead(h, back.data(), 10, &n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  DosClose(h);
}

TEST_F(FileTest, FilePointerIsSixtyFourBitAndRefusesNegativePositions) {
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x10, kTargetMode, nullptr), NO_ERROR);
  // Above 2^32 = 4,294,967,296. A position cut to 32 bits would come back as 705,032,704 and fail
  // the comparison.
  const std::int64_t past4GiB = 5'000'000'000LL;
  std::uint64_t at = 0;
  ASSERT_EQ(DosSetFilePtr(h, past4GiB, FILE_BEGIN, &at), NO_ERROR);
  EXPECT_EQ(at, static_cast<std::uint64_t>(past4GiB));
  ASSERT_EQ(DosWrite(h, "z", 1, nullptr), NO_ERROR);  // sparse: no real space used
  // One byte written at offset 5,000,000,000 makes the file 5,000,000,001 bytes long, which is
  // what seeking to the end reports.
  ASSERT_EQ(DosSetFilePtr(h, 0, FILE_END, &at), NO_ERROR);
  EXPECT_EQ(at, static_cast<std::uint64_t>(past4GiB) + 1);
  ASSERT_EQ(DosSetFilePtr(h, -1, FILE_CURRENT, &at), NO_ERROR);
  EXPECT_EQ(at, static_cast<std::uint64_t>(past4GiB));
  // A target before the start has an error code of its own, apart from the one for an unknown seek
  // method, such as the 7 in the next call.
  EXPECT_EQ(DosSetFilePtr(h, -1, FILE_BEGIN, &at), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(DosSetFilePtr(h, 0, 7, &at), ERROR_INVALID_PARAMETER);
  // Cuts the file from over 5 GB to three bytes while the pointer is still far behind the new end;
  // the seek from FILE_END then has to use the new size.
  ASSERT_EQ(DosSetFileSize(h, 3), NO_ERROR);
  ASSERT_EQ(DosSetFilePtr(h, 0, FILE_END, &at), NO_ERROR);
  EXPECT_EQ(at, 3u);
  DosClose(h);
}

TEST_F(FileTest, PositionedWritesLeaveTheFilePointer) {
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x10, kTargetMode, nullptr), NO_ERROR);
  ASSERT_EQ(DosWrite(h, "0123456789", 10, nullptr), NO_ERROR);
  ULONG n = 0;
  // Replaces the bytes at offsets 2 and 3 while the pointer stays at 10, where the ten digits left
  // it.
  EXPECT_EQ(PlatformWriteAt(h, 2, "ab", 2, &n), NO_ERROR);
  EXPECT_EQ(n, 2u);
  // Offset 9 is the last digit, so X replaces the 9 and Y becomes an eleventh byte at offset 10.
  EXPECT_EQ(PlatformWriteAt(h, 9, "XY", 2, nullptr), NO_ERROR);  // may grow the file
  std::uint64_t at = 0;
  ASSERT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &at), NO_ERROR);
  EXPECT_EQ(at, 10u);
  // The pointer is still 10, so z lands on the Y instead of behind it. Had the positioned write
  // moved the pointer to 11, the content would end in "XYz".
  ASSERT_EQ(DosWrite(h, "z", 1, nullptr), NO_ERROR);
  // The handle is still open and denies reading, yet an ordinary stream reads the file: the share
  // mode is only checked between DosOpen callers.
  EXPECT_EQ(Content("f"), "01ab45678Xz");
  DosClose(h);
  // On a closed handle the count is set to 0 as well, so the 2 from the earlier call does not
  // survive the failure.
  EXPECT_EQ(PlatformWriteAt(h, 0, "q", 1, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
}

TEST_F(FileTest, PositionedReadsLeaveTheFilePointerAndStopAtTheEnd) {
  Make("f", "0123456789");
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  ASSERT_EQ(DosSetFilePtr(h, 3, FILE_BEGIN, nullptr), NO_ERROR);
  char buffer[8] = {};
  // The 99 would show through if a call left the count alone.
  ULONG n = 99;
  EXPECT_EQ(PlatformReadAt(h, 6, buffer, 3, &n), NO_ERROR);
  EXPECT_EQ(std::string(buffer, n), "678");
  EXPECT_EQ(PlatformReadAt(h, 8, buffer, 8, &n), NO_ERROR);  // the end comes first
  EXPECT_EQ(std::string(buffer, n), "89");
  // An offset beyond the ten bytes is treated like the end: NO_ERROR with nothing read.
  EXPECT_EQ(PlatformReadAt(h, 20, buffer, 4, &n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(DosRead(h, buffer, 1, &n), NO_ERROR);  // the pointer stayed at 3
  EXPECT_EQ(buffer[0], '3');
  DosClose(h);
  EXPECT_EQ(PlatformReadAt(h, 0, buffer, 1, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
}

TEST_F(FileTest, PathKindsWithAndWithoutFollowingTheLastLink) {
  Make("f", "x");
  std::filesystem::create_directory(Path("d"));
  std::filesystem::create_symlink(Path("f"), Path("to-f"));
  // The target "gone" is never made, which leaves a link that exists while what it points to does
  // not.
  std::filesystem::create_symlink(Path("gone"), Path("dangling"));
  ASSERT_EQ(::mkfifo(Path("p").c_str(), 0600), 0);
  const struct {
    const char* name;
    // The expected kind when the last link is followed, then the kind of the name itself. Only the
    // two links differ: "dangling" is kNone when followed but kLink by itself.
    EPathKind followed, itself;
  } cases[] = {
      {"f", EPathKind::kRegular, EPathKind::kRegular}, {"d", EPathKind::kDirectory, EPathKind::kDirectory},
      {"to-f", EPathKind::kRegular, EPathKind::kLink}, {"dangling", EPathKind::kNone, EPathKind::kLink},
      {"p", EPathKind::kOther, EPathKind::kOther},     {"missing", EPathKind::kNone, EPathKind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlatformPathKind(Path(c.name).c_str(), true), c.followed);
    EXPECT_EQ(PlatformPathKind(Path(c.name).c_str(), false), c.itself);
  }
}

// A pending file shows nothing at its name until it is published: then it
// appears whole, replacing what stood there only when asked to; dropped, it
// leaves nothing.
TEST_F(FileTest, APendingFileTakesItsNameOnlyWhenComplete) {
  const std::string name = Path("report.csv");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    // The first pass leaves report.csv behind, and a leftover in a pass that does not replace
    // would make publishing fail.
    std::filesystem::remove(name);
    if (replace) Make("report.csv", "old");
    PlatformPendingFile file;
    ASSERT_EQ(PlatformBeginPendingFile(name.c_str(), &file), NO_ERROR);
    ASSERT_GT(file.handle, 2u);
    ASSERT_EQ(DosWrite(file.handle, "a,b\n", 4, nullptr), NO_ERROR);
    // While the file is pending, a reader of the name sees what was there before: nothing in the
    // first pass, "old" in the second.
    EXPECT_EQ(std::filesystem::exists(name) ? Content("report.csv") : "", replace ? "old" : "");
    EXPECT_EQ(PlatformPublishPendingFile(&file, replace), NO_ERROR);
    // Publishing gives up the handle, and the zero marks the structure as holding no file, so it
    // can be begun again.
    EXPECT_EQ(file.handle, 0u);
    EXPECT_EQ(Content("report.csv"), "a,b\n");
  }
  // Not replacing refuses an existing name and drops the file.
  PlatformPendingFile file;
  ASSERT_EQ(PlatformBeginPendingFile(name.c_str(), &file), NO_ERROR);
  ASSERT_EQ(DosWrite(file.handle, "new", 3, nullptr), NO_ERROR);
  // A refused publish also ends the pending file and clears its handle; no separate drop is
  // needed. The "a,b" line published by the loop has to remain.
  EXPECT_EQ(PlatformPublishPendingFile(&file, false), ERROR_OPEN_FAILED);
  EXPECT_EQ(file.handle, 0u);
  EXPECT_EQ(Content("report.csv"), "a,b\n");
  // Dropped: nothing new in the folder.
  ASSERT_EQ(PlatformBeginPendingFile(Path("other.csv").c_str(), &file), NO_ERROR);
  PlatformDropPendingFile(&file);
  EXPECT_FALSE(std::filesystem::exists(Path("other.csv")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  // Only report.csv may be left. A temporary name from the refused or the dropped file would be
  // counted too.
  EXPECT_EQ(entries, 1u);
}

TEST_F(FileTest, AFailedCallKeepsTheSystemsReasonForItsThread) {
  Make("f", "data");
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  // The calls are kept as std::function because the lambdas capture the open handle and the action
  // by reference and so have types of their own.
  struct Case {
    const char* label;
    std::function<APIRET()> call;
    APIRET rc;
    const char* reason;
  } cases[] = {
      {"missing",
       [&] {
         HFILE x;
         return DosOpen(Path("none").c_str(), &x, &action, 0, 0, 0x01, kSourceMode, nullptr);
       },
       ERROR_OPEN_FAILED, "No such file or directory"},
      {"directory",
       [&] {
         HFILE x;
         return DosOpen(dir.c_str(), &x, &action, 0, 0, 0x01, kSourceMode, nullptr);
       },
       ERROR_ACCESS_DENIED, "Is a directory"},
      {"write to a source", [&] { return DosWrite(h, "x", 1, nullptr); }, ERROR_INVALID_HANDLE, "Bad file descriptor"},
      {"locked",
       [&] {
         HFILE x;
         // The handle h from the top of the test still has this file open and denies writing. The
         // reason is a text of the platform layer's own, not one from the C library.
         return DosOpen(Path("f").c_str(), &x, &action, 0, 0, 0x12, kTargetMode, nullptr);
       },
       ERROR_SHARING_VIOLATION, "locked by another process"},
      {"bad method", [&] { return DosSetFilePtr(h, 0, 9, nullptr); }, ERROR_INVALID_PARAMETER, "invalid parameter"},
      {"before the start", [&] { return DosSetFilePtr(h, -5, FILE_BEGIN, nullptr); }, ERROR_NEGATIVE_SEEK,
       "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.call(), c.rc);
    // Copied at once, since a later failing call on this thread may replace it.
    const int number = PlatformFileErrorNumber();
    EXPECT_STREQ(PlatformErrorReason(c.rc, number), c.reason);
    // Another thread's failures and successes leave this thread's reason alone.
    std::thread([&] {
      // Makes a different failure on a second thread. Were the number shared by all threads, this
      // one would overwrite the value checked after the join.
      EXPECT_EQ(DosClose(12345), ERROR_INVALID_HANDLE);
      EXPECT_STREQ(PlatformErrorReason(ERROR_INVALID_HANDLE, PlatformFileErrorNumber()), "Bad file descriptor");
    }).join();
    EXPECT_EQ(PlatformFileErrorNumber(), number);
    ULONG n = 0;
    // A successful call does not reset the number either, so it says something only after a call
    // that has failed.
    ASSERT_EQ(DosRead(h, nullptr, 0, &n), NO_ERROR);
    EXPECT_EQ(PlatformFileErrorNumber(), number);
  }
  DosClose(h);
  EXPECT_STREQ(PlatformErrorReason(ERROR_DISK_FULL, ENOSPC), "No space left on device");
  EXPECT_STREQ(PlatformErrorReason(ERROR_READ_FAULT, EIO), "Input/output error");
  EXPECT_STREQ(PlatformErrorReason(ERROR_ACCESS_DENIED, EACCES), "Permission denied");
  // With neither a known code nor a system number there is still a text, so callers can print the
  // result without testing for null.
  EXPECT_STREQ(PlatformErrorReason(12345, 0), "no reason given");
  EXPECT_STREQ(PlatformErrorReason(ERROR_WRITE_FAULT, 99999), "unknown system error");
}

TEST_F(FileTest, PathInfoTellsDirectoriesFromFiles) {
  Make("f", "12345");
  FILESTATUS3 info{};
  ASSERT_EQ(DosQueryPathInfo(Path("f").c_str(), FIL_STANDARD, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.cbFile, 5u);
  EXPECT_EQ(info.attrFile & FILE_DIRECTORY, 0u);
  ASSERT_EQ(DosQueryPathInfo(dir.c_str(), FIL_STANDARD, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.attrFile & FILE_DIRECTORY, FILE_DIRECTORY);
  // A missing file is ERROR_FILE_NOT_FOUND here, while DosOpen reports ERROR_OPEN_FAILED for the
  // same situation.
  EXPECT_EQ(DosQueryPathInfo(Path("missing").c_str(), FIL_STANDARD, &info, sizeof info), ERROR_FILE_NOT_FOUND);
  // The length passed in is what counts: 23 bytes are too few for the structure, although the
  // buffer behind it is full size.
  EXPECT_EQ(DosQueryPathInfo(Path("f").c_str(), FIL_STANDARD, &info, 23), ERROR_BUFFER_OVERFLOW);
}

TEST_F(FileTest, FileIdentitySeesThroughLinksAndDotPrefixes) {
  Make("a.wav", "x");
  // Same content as a.wav but a separate file, so the identity cannot come from size or content.
  Make("b.wav", "x");
  std::filesystem::create_hard_link(Path("a.wav"), Path("hard.wav"));
  std::filesystem::create_symlink(Path("a.wav"), Path("soft.wav"));
  PlatformFileId a{}, other{};
  ASSERT_EQ(PlatformQueryPathId(Path("a.wav").c_str(), &a), NO_ERROR);
  for (const char* same : {"hard.wav", "soft.wav", "./a.wav"}) {
    ASSERT_EQ(PlatformQueryPathId((dir / same).c_str(), &other), NO_ERROR);
    EXPECT_EQ(other, a) << same;
  }
  ASSERT_EQ(PlatformQueryPathId(Path("b.wav").c_str(), &other), NO_ERROR);
  EXPECT_FALSE(other == a);
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(DosOpen(Path("hard.wav").c_str(), &h, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  // An identity taken from an open handle can be compared with one taken from a path, here through
  // the hard link's name.
  ASSERT_EQ(PlatformQueryHandleId(h, &other), NO_ERROR);
  EXPECT_EQ(other, a);
  DosClose(h);
  EXPECT_EQ(PlatformQueryPathId(Path("missing").c_str(), &other), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTest, NoSpaceIsDiskFull) {
  HFILE h = 0;
  ULONG action = 0;
  // On Linux this device opens like a file but fails every write for lack of space, so the case
  // needs no full disk. Where it cannot be opened the test is skipped.
  if (DosOpen("/dev/full", &h, &action, 0, 0, 0x01, OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, nullptr) != NO_ERROR)
    GTEST_SKIP() << "no /dev/full";
  ULONG n = 99;
  EXPECT_EQ(DosWrite(h, "abc", 3, &n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  DosClose(h);
}

// DosOpen never blocks on a FIFO and says that it is a stream; its reader
// waits for the writer, so that the first read sees the data and not an end.
TEST_F(FileTest, AStreamIsToldAndWaitedFor) {
  ASSERT_EQ(::mkfifo(Path("f").c_str(), 0600), 0);
  HFILE h = 0;
  ULONG action = 0;
  // No writer exists yet; an open that blocked until one came would never return, because the
  // thread that writes starts only afterwards.
  ASSERT_EQ(DosOpen(Path("f").c_str(), &h, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  EXPECT_TRUE(PlatformIsStream(h));
  std::thread writer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader waits meanwhile
    std::ofstream(Path("f"), std::ios::binary) << "data";
  });
  // Without this wait the read could come before the writer has opened the FIFO and return 0
  // bytes, which looks like the end of the data.
  EXPECT_EQ(PlatformAwaitInput(h), NO_ERROR);
  char buffer[8] = {};
  ULONG got = 0;
  EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "data");
  EXPECT_FALSE(PlatformIsTerminal(h));
  DosClose(h);
  writer.join();
  EXPECT_FALSE(PlatformIsStream(h));  // closed: the mark goes with the handle
  Make("a.wav", "x");
  // The new handle may get the number the FIFO had, so a mark left over from it would show here.
  ASSERT_EQ(DosOpen(Path("a.wav").c_str(), &h, &action, 0, 0, 0x01, kSourceMode, nullptr), NO_ERROR);
  EXPECT_FALSE(PlatformIsStream(h));
  DosClose(h);
}

TEST_F(FileTest, AMemoryFileIsReadAndWrittenAtOffsets) {
  HFILE h = 0;
  ASSERT_EQ(PlatformCreateMemoryFile(&h), NO_ERROR);
  EXPECT_GT(h, 2u);
  EXPECT_EQ(DosWrite(h, "head", 4, nullptr), NO_ERROR);
  // A gap reads as zeros.
  EXPECT_EQ(DosSetFilePtr(h, 4, FILE_CURRENT, nullptr), NO_ERROR);
  EXPECT_EQ(DosWrite(h, "tail", 4, nullptr), NO_ERROR);
  EXPECT_EQ(PlatformWriteAt(h, 1, "EA", 2, nullptr), NO_ERROR);
  char buffer[16] = {};
  ULONG got = 0;
  // Four bytes, a gap of four and four more make 12, so the 16 asked for are cut short at the end.
  EXPECT_EQ(PlatformReadAt(h, 0, buffer, sizeof buffer, &got), NO_ERROR);
  // The explicit length is needed because the text contains zero bytes; without it the string
  // would stop after "hEAd".
  EXPECT_EQ(std::string(buffer, got), std::string("hEAd\0\0\0\0tail", 12));
  DosClose(h);
}

// With SIGPIPE ignored, a write whose reader has gone fails, and its reason is
// told apart from every other.
TEST_F(FileTest, AWriteWithoutAReaderIsABrokenPipe) {
  // By default SIGPIPE ends the process, so it must be ignored before the write. The previous
  // setting is kept and put back for the tests that follow.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const APIRET rc = DosWrite(static_cast<HFILE>(ends[1]), "x", 1, nullptr);
  // Taken before the clean-up calls, so that it belongs to the write.
  const int why = PlatformFileErrorNumber();
  ::close(ends[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(rc, ERROR_WRITE_FAULT);
  EXPECT_TRUE(PlatformIsBrokenPipe(why));
  EXPECT_FALSE(PlatformIsBrokenPipe(ENOSPC));
  EXPECT_FALSE(PlatformIsBrokenPipe(0));
}

}  // namespace
