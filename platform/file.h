// Files: open with open actions and share modes, read and write whole amounts,
// move the file pointer with 64-bit offsets, query path information, and the few
// extras the WAV engine needs (file identity, cutting a file).
//
// A handle is the Linux file descriptor; DosOpen never hands out 0, 1 or 2, so 0
// can mean "no file" to callers. DosRead, DosWrite, DosSetFilePtr and DosClose are
// async-signal-safe (they use no locks and no heap) and may be called from the
// interrupt path; handle 1 writes to standard output.
//
// Result codes callers may see from this group:
//   NO_ERROR (0)                    success
//   ERROR_FILE_NOT_FOUND (2)        path query: nothing of that name
//   ERROR_PATH_NOT_FOUND (3)        a directory of the path is missing or not a directory
//   ERROR_TOO_MANY_OPEN_FILES (4)   descriptor limit reached
//   ERROR_ACCESS_DENIED (5)         permissions, read-only file system, a directory opened as a file
//   ERROR_INVALID_HANDLE (6)        not an open handle
//   ERROR_NOT_ENOUGH_MEMORY (8)     the kernel is out of memory
//   ERROR_WRITE_FAULT (29)          a write failed for another reason (I/O error, file too large)
//   ERROR_READ_FAULT (30)           a read failed for another reason (I/O error)
//   ERROR_SHARING_VIOLATION (32)    the share mode conflicts with another open of the file
//   ERROR_INVALID_PARAMETER (87)    bad arguments (unknown open action, method, level, null pointer)
//   ERROR_OPEN_FAILED (110)         the open action forbids the case (file exists / does not exist)
//   ERROR_DISK_FULL (112)           no space left on the device or quota exceeded
//   ERROR_BUFFER_OVERFLOW (111)     path query: the information area is smaller than 24 bytes
//   ERROR_NEGATIVE_SEEK (131)       the new file pointer would lie before the file start
//   ERROR_FILENAME_EXCED_RANGE (206) the path or one of its names is too long
//
// Beside its result code, a call that fails keeps the reason for the calling
// thread: the system's error number of the call that failed, or 0 where the
// layer made the code itself (a share lock held by another process, an invalid
// argument, a write that moved nothing). PlatformFileErrorNumber reads it;
// PlatformErrorReason (platform/reason.h) turns code and number into words.
#pragma once

#include <cstdint>

#include "platform/types.h"

using HFILE = ULONG;

inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_READ_FAULT = 30;
inline constexpr APIRET ERROR_HANDLE_EOF = 38;
inline constexpr APIRET ERROR_NEGATIVE_SEEK = 131;

// The reason of the calling thread's last failed call of this group: the
// system's error number, or 0 for a code the layer made itself. A call that
// succeeds leaves it as it was, so read it right after the failure. Per thread;
// async-signal-safe.
int PlatformFileErrorNumber();

// Open actions: the low nibble says what happens to an existing file, the high
// nibble what happens when the file does not exist.
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// Open mode word.
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
inline constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
inline constexpr ULONG OPEN_FLAGS_RANDOM = 0x0200;
inline constexpr ULONG OPEN_FLAGS_RANDOMSEQUENTIAL = 0x0300;
inline constexpr ULONG OPEN_FLAGS_NO_CACHE = 0x1000;
inline constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
inline constexpr ULONG OPEN_FLAGS_WRITE_THROUGH = 0x4000;

// Action reported by DosOpen.
inline constexpr ULONG FILE_EXISTED = 1;
inline constexpr ULONG FILE_CREATED = 2;
inline constexpr ULONG FILE_TRUNCATED = 3;

// Methods of DosSetFilePtr.
inline constexpr ULONG FILE_BEGIN = 0;
inline constexpr ULONG FILE_CURRENT = 1;
inline constexpr ULONG FILE_END = 2;

// Opens or creates a file.
// - openAction: OPEN_ACTION_* (exists: fail / open / replace; new: fail / create).
//   Create-if-new tries an exclusive create first, so FILE_CREATED in *action means
//   this call made the file. Replace truncates only after the share lock is held.
// - openMode: access (read-only, write-only, read-write) and share mode in the low
//   byte. Share modes are advisory open-file-description locks on the whole file,
//   never waited for: deny-write takes a read lock, deny-read and deny-read-write
//   take a write lock when the handle may write (else a read lock), deny-none takes
//   none. A conflict gives ERROR_SHARING_VIOLATION; a file system without locks
//   opens without one. NO_CACHE keeps the page cache small: every read range is
//   dropped after reading, every written range is written back at once and dropped
//   after the next write (or at close). WRITE_THROUGH opens with O_DSYNC.
// - size and attributes apply to files this call creates (size: initial length;
//   attributes: FILE_READONLY makes the file read-only for later opens).
// Directories are refused with ERROR_ACCESS_DENIED. Opening never blocks on FIFOs.
APIRET DosOpen(PCSZ name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes, ULONG openAction, ULONG openMode,
               void* extendedAttributes);

// Writes the first bytes of a file being created (a header), at the file's
// position, and returns NO_ERROR or the code of the failed write.
using PlatformContentWriter = APIRET (*)(HFILE handle, void* context);

// Creates a new file that appears at name only together with its first bytes,
// so that no moment shows it empty: writeContent fills an unnamed file in the
// name's folder (O_TMPFILE), which is then linked to the name. Where the file
// system cannot make or link unnamed files, the file is created by name
// (O_CREAT|O_EXCL) and filled at once (writeContent may then be called a second
// time, on the named file). openMode as for DosOpen (access must allow writing);
// the file pointer stands behind the bytes written. A name that exists gives
// ERROR_OPEN_FAILED with the system's EEXIST and leaves that file alone; other
// codes as for DosOpen with create-if-new. When the file could be made but
// writeContent failed, its code is returned with *contentFailed (may be null)
// set, and nothing is left behind (the fallback removes what it made).
APIRET PlatformCreateWithContent(PCSZ name, HFILE* handle, ULONG openMode, PlatformContentWriter writeContent,
                                 void* context, bool* contentFailed);

// Reads up to n bytes, looping over short reads and EINTR, so fewer than n bytes
// means end of file (or an error). *bytesRead (may be null) is always set to what
// was read. On a library thread whose end was requested this call does not
// return: the thread ends here, also while it waits for a pipe that delivers
// nothing (outside must-complete sections; see platform/thread.h).
APIRET DosRead(HFILE handle, void* buffer, ULONG n, ULONG* bytesRead);

// Writes n bytes, looping over short writes and EINTR. On an error *bytesWritten
// (may be null) says how many bytes reached the file before it.
APIRET DosWrite(HFILE handle, const void* buffer, ULONG n, ULONG* bytesWritten);

// Moves the file pointer by distance from FILE_BEGIN, FILE_CURRENT or FILE_END and
// stores the new position (may be null). Positions are 64-bit.
APIRET DosSetFilePtr(HFILE handle, std::int64_t distance, ULONG method, std::uint64_t* newPosition);

// Writes n bytes at offset without moving the file pointer, looping over short
// writes and EINTR; *bytesWritten (may be null) as for DosWrite. For small updates
// of bytes the file already holds (a header's size fields). Async-signal-safe.
APIRET PlatformWriteAt(HFILE handle, std::uint64_t offset, const void* buffer, ULONG n, ULONG* bytesWritten);

// Reads up to n bytes at offset without moving the file pointer, looping over
// short reads and EINTR, so fewer than n bytes means the end of the file (or an
// error); *bytesRead (may be null) is always set to what was read. For the small
// reads of a file's chunk heads and fields. Async-signal-safe.
APIRET PlatformReadAt(HFILE handle, std::uint64_t offset, void* buffer, ULONG n, ULONG* bytesRead);

// Changes the length of the file (cuts or extends with zeros). The file pointer
// stays where it was.
APIRET DosSetFileSize(HFILE handle, std::uint64_t size);

// Closes the handle (no retry on EINTR; the descriptor is gone either way).
APIRET DosClose(HFILE handle);

// Path information.
inline constexpr ULONG FIL_STANDARD = 1;
inline constexpr ULONG FILE_NORMAL = 0x00;
inline constexpr ULONG FILE_READONLY = 0x01;
inline constexpr ULONG FILE_HIDDEN = 0x02;
inline constexpr ULONG FILE_SYSTEM = 0x04;
inline constexpr ULONG FILE_DIRECTORY = 0x10;
inline constexpr ULONG FILE_ARCHIVED = 0x20;

// Dates and times packed as the file system stores them: date = day (bits 0-4),
// month (5-8), year - 1980 (9-15); time = seconds / 2 (0-4), minutes (5-10), hours
// (11-15). Local time.
struct FILESTATUS3 {
  USHORT fdateCreation;
  USHORT ftimeCreation;
  USHORT fdateLastAccess;
  USHORT ftimeLastAccess;
  USHORT fdateLastWrite;
  USHORT ftimeLastWrite;
  ULONG cbFile;       // length, 0xFFFFFFFF when it does not fit
  ULONG cbFileAlloc;  // allocated bytes, 0xFFFFFFFF when it does not fit
  ULONG attrFile;     // FILE_DIRECTORY for a directory, FILE_READONLY without write permission
};
static_assert(sizeof(FILESTATUS3) == 24);

// Fills a FILESTATUS3 (level FIL_STANDARD only) for the path, following links.
// NO_ERROR when the path names anything that exists.
APIRET DosQueryPathInfo(PCSZ path, ULONG level, void* info, ULONG infoSize);

// Identity of a file: two names or handles with equal ids are the same file.
struct PlatformFileId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const PlatformFileId&) const = default;
};

// A file that takes its name only once it is complete (a report): its bytes go
// to an unnamed file in the name's folder (O_TMPFILE), or, where the file system
// cannot make one, to a named file beside it (".NAME.XXXXXX") that is removed
// again when the file is dropped. Nothing of it stays behind a SIGKILL but, in
// that second form, the named file. Fixed storage only, so that an interrupt
// handler can publish or drop it.
struct PlatformPendingFile {
  HFILE handle = 0;       // 0 when none is pending
  bool named = false;     // the second form
  char name[4096] = {};   // the name it takes
  char spare[4096] = {};  // the second form's file, and the name a replacing link goes through
};

// Begins a pending file for name (write-only, its pointer at its start).
// Codes as DosOpen's for a file that cannot be made in the folder.
APIRET PlatformBeginPendingFile(PCSZ name, PlatformPendingFile* file);

// Gives the file its name, replacing what stands there when replace is set,
// else only where nothing does (ERROR_OPEN_FAILED with the system's EEXIST
// otherwise), and closes it. On an error the file is dropped. Async-signal-safe.
APIRET PlatformPublishPendingFile(PlatformPendingFile* file, bool replace);

// Closes the file without giving it its name; the named form is removed.
// Async-signal-safe.
void PlatformDropPendingFile(PlatformPendingFile* file);

// A copy of a standard stream (0, 1 or 2) above 2, so that handle 0 can keep
// meaning "no file". With messagesToError, standard output then becomes a copy
// of standard error, so that every message goes there while the copy carries
// the data. ERROR_INVALID_HANDLE when the stream is not open.
APIRET PlatformTakeStandardStream(int stream, bool messagesToError, HFILE* copy);

// Whether DosOpen found a stream at the name (a FIFO, a device, a socket:
// neither a regular file nor a folder), which is read forward only. Asks the
// system nothing; false for handles that DosOpen did not make, and for those
// past the first 1024 descriptors.
bool PlatformIsStream(HFILE handle);

// Waits until a stream has data or has ended. A FIFO that DosOpen opened before
// any writer came (the open never blocks) would read as ended at once: this
// waits for its writer as well. The code of a failed wait (ERROR_READ_FAULT).
APIRET PlatformAwaitInput(HFILE handle);

// True when the handle is a terminal.
bool PlatformIsTerminal(HFILE handle);

// A file that lives in memory and has no name, read and written at offsets
// like any file (its unwritten stretches take no memory); gone when closed.
// The handle lies above 2. ERROR_NOT_ENOUGH_MEMORY, ERROR_TOO_MANY_OPEN_FILES.
APIRET PlatformCreateMemoryFile(HFILE* handle);

// True when the system's error number of a failed write says that the reader of
// the pipe or socket has gone (SIGPIPE being ignored, the write fails instead).
bool PlatformIsBrokenPipe(int errorNumber);

// What a path names: nothing, a regular file, a folder, a symbolic link (only
// when its last link is not followed) or anything else (a FIFO, a device, a
// socket). followLinks false asks about the name itself (a dangling link is a
// link).
enum class EPathKind { kNone, kRegular, kDirectory, kLink, kOther };
EPathKind PlatformPathKind(PCSZ path, bool followLinks);

// The identity of the file a path names (links followed) or a handle refers to.
APIRET PlatformQueryPathId(PCSZ path, PlatformFileId* id);
APIRET PlatformQueryHandleId(HFILE handle, PlatformFileId* id);
