// Files on Linux: descriptors with 64-bit offsets, share modes as advisory
// open-file-description locks, no-cache through write-back and cache dropping.
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/thread.h"

namespace {

// Per-descriptor state of handles opened without cache. Plain static storage, so
// the interrupt path can use it; descriptors past the table simply keep the cache.
struct SNoCacheState {
  // NoCacheOf hands the entry out only while this is set. TrackOpened sets it from the open mode
  // and DosClose clears it.
  bool active;
  bool dropPending;            // the previous written range still waits to be dropped
  std::uint64_t pendingStart;  // that range
  std::uint64_t pendingLength;
};
// Bounds both tables. A descriptor of 1024 or more has no entry, so PlatformIsStream answers false
// for it as well.
constexpr int kMaxTrackedHandles = 1024;
SNoCacheState g_noCache[kMaxTrackedHandles];
// The handles DosOpen found to be streams (neither a regular file nor a folder).
bool g_stream[kMaxTrackedHandles];

// The system's error number of the calling thread's last failed call, or 0 when
// the layer made the code itself.
thread_local int t_errorNumber = 0;

// Records the number and passes the code through, so a failure path can do both in one return
// statement.
APIRET SystemError(APIRET rc, int errorNumber) {
  t_errorNumber = errorNumber;
  return rc;
}
// Storing 0 keeps the number of an earlier system failure from being read as the cause of this
// one.
APIRET OwnError(APIRET rc) { return SystemError(rc, 0); }

// Null means "not a no-cache handle", be it out of range or opened with the cache. Otherwise the
// pointer leads into the table itself, so writes through it change the handle's state.
SNoCacheState* NoCacheOf(int fd) {
  if (fd < 0 || fd >= kMaxTrackedHandles || !g_noCache[fd].active) return nullptr;
  return &g_noCache[fd];
}

// mayCreate decides what ENOENT stands for: when the open could have created the file, a folder of
// the path must be missing; otherwise the file itself may be what is absent.
APIRET OpenErrorCode(int error, bool mayCreate) {
  t_errorNumber = error;
  switch (error) {
    case ENOENT: return mayCreate ? ERROR_PATH_NOT_FOUND : ERROR_OPEN_FAILED;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_OPEN_FAILED;
    default: return ERROR_OPEN_FAILED;
  }
}

// Numbers without a case of their own become a plain read or write fault, but the exact one stays
// in t_errorNumber. A write to a closed pipe gives ERROR_WRITE_FAULT with EPIPE kept, which
// PlatformIsBrokenPipe can then recognise.
APIRET TransferErrorCode(int error, bool writing) {
  t_errorNumber = error;
  switch (error) {
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
  }
}

// Takes the share lock of the open mode; never waits.
APIRET TakeShareLock(int fd, ULONG openMode) {
  // The open mode packs the access into bits 0 to 2 and the share mode into bits 4 to 6.
  const ULONG share = openMode & 0x70;
  const ULONG access = openMode & 0x07;
  short type;
  if (share == OPEN_SHARE_DENYWRITE) {
    // A read lock needs a descriptor open for reading, so a write-only open has to take the write
    // lock instead.
    type = access == OPEN_ACCESS_WRITEONLY ? F_WRLCK : F_RDLCK;
  } else if (share == OPEN_SHARE_DENYREAD || share == OPEN_SHARE_DENYREADWRITE) {
    // The mirror case: a write lock needs a descriptor open for writing, so a read-only open can
    // take no more than the read lock.
    type = access == OPEN_ACCESS_READONLY ? F_RDLCK : F_WRLCK;
  } else {
    return NO_ERROR;
  }
  struct flock lock;
  // Open-file-description locks require l_pid to be 0, which this clearing provides.
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, so the lock covers the whole
  // file.
  lock.l_len = 0;
  // The lock belongs to the open file description: two opens within one process conflict too, a
  // duplicated descriptor shares it, and closing the last descriptor releases it. The callers
  // therefore need no unlock step.
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return NO_ERROR;
  if (errno == EAGAIN || errno == EACCES) return OwnError(ERROR_SHARING_VIOLATION);
  return NO_ERROR;  // the file system has no locks: open without one
}

// Keeps descriptors 0..2 for the standard streams, so no handle is 0.
int MoveAboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  // The low descriptor is closed even when the duplication failed, so a caller that gets -1 has
  // nothing left to close. errno is put back because callers build their error code from it.
  close(fd);
  errno = saved;
  return moved;
}

void DropRange(int fd, std::uint64_t start, std::uint64_t length) {
  // For both calls below a length of 0 means "to the end of the file", so an empty range must stop
  // here.
  if (length == 0) return;
  // POSIX_FADV_DONTNEED leaves dirty pages in the cache, so the range is first written out and
  // waited for.
  sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  posix_fadvise(fd, static_cast<off_t>(start), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

// Packs local time into two 16-bit words: day, month from bit 5, year since 1980 from bit 9; and
// seconds halved, minutes from bit 5, hours from bit 11. With tm_mday 15, tm_mon 2, tm_year 124
// the date is 15 + 96 + 22528 = 22639 (0x586F); 13:45:30 gives 15 + 1440 + 26624 = 28079 (0x6DAF).
void PackDateTime(time_t when, USHORT* date, USHORT* timeOfDay) {
  struct tm local;
  // The year field counts from 1980 (tm_year 80) and cannot go below it, so earlier times yield 0
  // in both words.
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    *date = 0;
    *timeOfDay = 0;
    return;
  }
  *date = static_cast<USHORT>(local.tm_mday | ((local.tm_mon + 1) << 5) | ((local.tm_year - 80) << 9));
  *timeOfDay = static_cast<USHORT>((local.tm_sec / 2) | (local.tm_min << 5) | (local.tm_hour << 11));
}

// The last steps of an open that has its descriptor above the standard streams:
// the cache advice (read-ahead for a file that is read, not for one that is
// written) and the no-cache state.
void TrackOpened(int fd, ULONG openMode) {
  const bool readOnly = (openMode & 0x07) == OPEN_ACCESS_READONLY;
  if (readOnly && (openMode & (OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NO_CACHE)))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The entry is overwritten for cached opens too, so nothing left from an earlier use of the same
  // descriptor number survives.
  if (fd < kMaxTrackedHandles) g_noCache[fd] = SNoCacheState{(openMode & OPEN_FLAGS_NO_CACHE) != 0, false, 0, 0};
}

}  // namespace

// Meaningful only right after a failed call: the success paths here do not reset the number.
int PlatformFileErrorNumber() { return t_errorNumber; }

// Checks the arguments, opens or creates, moves the descriptor above 2, rejects folders, takes the
// share lock and only then changes the file's length. Each failure after the open closes the
// descriptor, and *handle and *action are written only on success.
APIRET DosOpen(PCSZ name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes, ULONG openAction, ULONG openMode,
               void* /*extendedAttributes*/) {
  if (name == nullptr || handle == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  // The low four bits say what to do with an existing file, the next four what to do when there is
  // none.
  const ULONG ifExists = openAction & 0x0F;
  const ULONG ifNew = openAction & 0xF0;
  if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || (ifNew != 0 && ifNew != OPEN_ACTION_CREATE_IF_NEW) ||
      (openAction & ~0xFFu) != 0)
    return OwnError(ERROR_INVALID_PARAMETER);
  const ULONG access = openMode & 0x07;
  if (access > OPEN_ACCESS_READWRITE) return OwnError(ERROR_INVALID_PARAMETER);
  // Replacing is done with ftruncate, which needs a descriptor open for writing.
  if (ifExists == OPEN_ACTION_REPLACE_IF_EXISTS && access == OPEN_ACCESS_READONLY)
    return OwnError(ERROR_INVALID_PARAMETER);

  // O_NONBLOCK keeps the open of a named pipe from waiting for its other end. It is taken off
  // again below for whatever is not a regular file.
  int flags = O_CLOEXEC | O_NONBLOCK;
  flags |= access == OPEN_ACCESS_READONLY ? O_RDONLY : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY : O_RDWR;
  if (openMode & OPEN_FLAGS_WRITE_THROUGH) flags |= O_DSYNC;
  // The process's umask narrows this further. A mode of 0444 restricts later opens only; the
  // descriptor that creates the file can still write to it.
  const mode_t createMode = (attributes & FILE_READONLY) ? 0444 : 0666;

  int fd = -1;
  ULONG result = FILE_EXISTED;
  // A file that vanishes or appears between the two tries is tried again.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (ifNew == OPEN_ACTION_CREATE_IF_NEW) {
      // O_EXCL makes success proof that this call created the file, which is what FILE_CREATED
      // reports.
      fd = open(name, flags | O_CREAT | O_EXCL, createMode);
      if (fd >= 0) {
        result = FILE_CREATED;
        break;
      }
      if (errno != EEXIST) return OpenErrorCode(errno, true);
      if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return SystemError(ERROR_OPEN_FAILED, EEXIST);
    } else if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) {
      return OwnError(ERROR_INVALID_PARAMETER);  // neither case may open anything
    }
    fd = open(name, flags);
    if (fd >= 0) break;
    // ENOENT after the EEXIST above means the file vanished in between, so the loop starts over.
    // In all other cases the error is final.
    if (errno != ENOENT || ifNew != OPEN_ACTION_CREATE_IF_NEW) return OpenErrorCode(errno, false);
  }
  // Reached when all eight rounds failed. A symbolic link to a missing target ends here as well:
  // the exclusive create meets the link, the plain open misses its target.
  if (fd < 0) return SystemError(ERROR_OPEN_FAILED, errno);

  fd = MoveAboveStandardStreams(fd);
  if (fd < 0) return OpenErrorCode(errno, false);

  struct stat info;
  const bool statFailed = fstat(fd, &info) != 0;
  // Linux lets a folder be opened for reading, so the open alone does not keep folders out.
  if (statFailed || S_ISDIR(info.st_mode)) {
    const int error = statFailed ? errno : EISDIR;
    close(fd);
    return SystemError(ERROR_ACCESS_DENIED, error);
  }
  // Reads and writes wait as usual once the open itself could not block (a
  // regular file's never do). The status flags are the open's own (F_SETFL
  // ignores the access mode), so they need not be asked for.
  if (!S_ISREG(info.st_mode)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // The lock comes before any change of length, so a file that another opener denies is not
  // emptied by a call that then fails.
  APIRET rc = TakeShareLock(fd, openMode);
  if (rc != NO_ERROR) {
    close(fd);
    return rc;
  }
  if (result == FILE_EXISTED && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    if (ftruncate(fd, 0) != 0) {
      rc = TransferErrorCode(errno, true);
      close(fd);
      return rc;
    }
    result = FILE_TRUNCATED;
  }
  // The requested size applies to a file just created or truncated; one merely opened keeps its
  // length.
  if (result != FILE_EXISTED && size != 0 && ftruncate(fd, size) != 0) {
    rc = TransferErrorCode(errno, true);
    close(fd);
    return rc;
  }
  TrackOpened(fd, openMode);
  if (fd < kMaxTrackedHandles) g_stream[fd] = !S_ISREG(info.st_mode);
  *handle = static_cast<HFILE>(fd);
  if (action != nullptr) *action = result;
  return NO_ERROR;
}

namespace {

// The folder a name lies in ("." for a bare name, "/" for one right under the
// root); false when it does not fit.
bool FolderOf(const char* name, char (&folder)[4096]) {
  // "dir/x" gives "dir", "/x" gives "/" (the slash itself is kept, length 1) and "x" gives ".".
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
    return true;
  }
  const std::size_t length = slash == name ? 1 : static_cast<std::size_t>(slash - name);
  if (length >= sizeof folder) return false;
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  return true;
}

// Links the unnamed file to name: through its /proc entry, which needs no
// capability, else by its descriptor. The system's error number, 0 on success.
int LinkUnnamedFile(int fd, const char* name) {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the link would be made to
  // that entry and not to the file behind it.
  if (linkat(AT_FDCWD, procPath, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // A name that is taken would stop the second way too, so there is no point in trying it.
  if (errno == EEXIST) return EEXIST;
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// The unnamed-file way; false (with *fd -1) when the file system cannot make
// unnamed files or link them, so the named way must be taken.
bool CreateUnnamedThenLink(const char* name, int flags, ULONG openMode, PlatformContentWriter writeContent,
                           void* context, int* fd, APIRET* rc, bool* contentFailed) {
  *fd = -1;
  // A true result means the matter is settled: either *rc is NO_ERROR and *fd is open, or *rc
  // holds the error and nothing remains of the file.
  char folder[4096];
  if (!FolderOf(name, folder)) return false;
  // O_TMPFILE takes the folder, not the file name. O_EXCL must stay out of these flags, since it
  // would forbid linking the file later.
  int made = open(folder, flags | O_TMPFILE, 0666);
  if (made < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    *rc = OpenErrorCode(errno, true);
    return true;
  }
  made = MoveAboveStandardStreams(made);
  if (made < 0) {
    *rc = OpenErrorCode(errno, false);
    return true;
  }
  *rc = TakeShareLock(made, openMode);
  // The content is written while no name leads to the file, so others find it under its name only
  // once it is complete.
  if (*rc == NO_ERROR) {
    *rc = writeContent(static_cast<HFILE>(made), context);
    *contentFailed = *rc != NO_ERROR;
  }
  if (*rc != NO_ERROR) {
    close(made);
    return true;
  }
  const int linkError = LinkUnnamedFile(made, name);
  if (linkError == 0) {
    *fd = made;
    return true;
  }
  // With no name, closing is all the cleanup needed. On the false result below the caller starts
  // again with the named way, so writeContent can run twice for one request and must be able to
  // produce its content again.
  close(made);
  if (linkError == EEXIST) {
    *rc = SystemError(ERROR_OPEN_FAILED, EEXIST);
    return true;
  }
  return false;
}

}  // namespace

APIRET PlatformCreateWithContent(PCSZ name, HFILE* handle, ULONG openMode, PlatformContentWriter writeContent,
                                 void* context, bool* contentFailed) {
  bool failedWrite = false;
  // Pointing at a local lets the rest of the code store the flag without testing for null each
  // time.
  if (contentFailed == nullptr) contentFailed = &failedWrite;
  *contentFailed = false;
  if (name == nullptr || handle == nullptr || writeContent == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  const ULONG access = openMode & 0x07;
  if (access != OPEN_ACCESS_WRITEONLY && access != OPEN_ACCESS_READWRITE) return OwnError(ERROR_INVALID_PARAMETER);
  int flags = O_CLOEXEC | (access == OPEN_ACCESS_WRITEONLY ? O_WRONLY : O_RDWR);
  if (openMode & OPEN_FLAGS_WRITE_THROUGH) flags |= O_DSYNC;

  int fd = -1;
  APIRET rc = NO_ERROR;
  if (CreateUnnamedThenLink(name, flags, openMode, writeContent, context, &fd, &rc, contentFailed)) {
    if (rc != NO_ERROR) return rc;
  } else {
    // The named way: the file exists empty for as long as its bytes take to write.
    fd = open(name, flags | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
    if (fd < 0) return errno == EEXIST ? SystemError(ERROR_OPEN_FAILED, EEXIST) : OpenErrorCode(errno, true);
    fd = MoveAboveStandardStreams(fd);
    if (fd < 0) {
      // unlink may change errno, so the number is taken first.
      const int error = errno;
      unlink(name);
      return OpenErrorCode(error, false);
    }
    fcntl(fd, F_SETFL, flags);  // the open's own status flags without O_NONBLOCK
    rc = TakeShareLock(fd, openMode);
    if (rc == NO_ERROR) {
      rc = writeContent(static_cast<HFILE>(fd), context);
      *contentFailed = rc != NO_ERROR;
    }
    if (rc != NO_ERROR) {
      const int error = t_errorNumber;
      // The exclusive create above made this name, so a failed attempt removes it again and leaves
      // no partial file.
      unlink(name);
      close(fd);
      return SystemError(rc, error);
    }
  }
  TrackOpened(fd, openMode);
  *handle = static_cast<HFILE>(fd);
  return NO_ERROR;
}

// Reads until n bytes are in or the input ends; on a pipe it therefore keeps waiting after a short
// read. Fewer bytes with NO_ERROR mean the end was reached, and after an error *bytesRead still
// counts what arrived before it.
APIRET DosRead(HFILE handle, void* buffer, ULONG n, ULONG* bytesRead) {
  const int fd = static_cast<int>(handle);
  char* out = static_cast<char*>(buffer);
  ULONG done = 0;
  APIRET rc = NO_ERROR;
  const bool noCache = NoCacheOf(fd) != nullptr;
  // The range to drop from the cache starts at the position before the read. Where there is no
  // position, as on a pipe, lseek gives -1 and the dropping is skipped.
  const off_t start = noCache ? lseek(fd, 0, SEEK_CUR) : -1;
  while (done < n) {
    PlatformAwaitReadable(fd);  // a library thread ended from outside ends here
    ssize_t got = read(fd, out + done, n - done);
    if (got > 0) {
      done += static_cast<ULONG>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      rc = TransferErrorCode(errno, false);
      break;
    }
  }
  if (bytesRead != nullptr) *bytesRead = done;
  if (noCache && start >= 0 && done != 0) posix_fadvise(fd, start, static_cast<off_t>(done), POSIX_FADV_DONTNEED);
  return rc;
}

APIRET DosWrite(HFILE handle, const void* buffer, ULONG n, ULONG* bytesWritten) {
  const int fd = static_cast<int>(handle);
  const char* in = static_cast<const char*>(buffer);
  ULONG done = 0;
  APIRET rc = NO_ERROR;
  SNoCacheState* noCache = NoCacheOf(fd);
  const off_t start = noCache != nullptr ? lseek(fd, 0, SEEK_CUR) : -1;
  while (done < n) {
    ssize_t put = write(fd, in + done, n - done);
    if (put > 0) {
      done += static_cast<ULONG>(put);
    } else if (put == 0) {
      // Counting a write of 0 bytes as a fault keeps the loop from turning forever without
      // progress.
      rc = OwnError(ERROR_WRITE_FAULT);
      break;
    } else if (errno != EINTR) {
      rc = TransferErrorCode(errno, true);
      break;
    }
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  if (noCache != nullptr && start >= 0 && done != 0) {
    // Start writing this range back now; the previous one has had a buffer's time
    // to reach the disk and leaves the cache.
    sync_file_range(fd, start, static_cast<off_t>(done), SYNC_FILE_RANGE_WRITE);
    // One range at most waits per handle. With writes of 65536 bytes from offset 0, the first call
    // only notes 0 to 65535; the second starts its own write-back, drops that range and notes
    // 65536 to 131071. DosClose drops the last one.
    if (noCache->dropPending) DropRange(fd, noCache->pendingStart, noCache->pendingLength);
    noCache->dropPending = true;
    noCache->pendingStart = static_cast<std::uint64_t>(start);
    noCache->pendingLength = done;
  }
  return rc;
}

namespace {

// n bytes at offset by pwrite or pread, looping over short transfers and EINTR;
// a read ends early at the end of the file. Async-signal-safe.
APIRET TransferAt(HFILE handle, std::uint64_t offset, char* bytes, ULONG n, ULONG* transferred, bool write) {
  ULONG done = 0;
  APIRET rc = NO_ERROR;
  // Keeps offset + n within off_t, so the cast in the loop cannot turn negative. The error also
  // skips the loop, and the count comes back as 0.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - n) rc = OwnError(ERROR_INVALID_PARAMETER);
  while (rc == NO_ERROR && done < n) {
    const int fd = static_cast<int>(handle);
    const auto at = static_cast<off_t>(offset + done);
    // Both calls carry their own offset and leave the handle's file pointer where it was.
    const ssize_t moved = write ? pwrite(fd, bytes + done, n - done, at) : pread(fd, bytes + done, n - done, at);
    if (moved > 0) {
      done += static_cast<ULONG>(moved);
    } else if (moved == 0) {
      if (!write) break;
      rc = OwnError(ERROR_WRITE_FAULT);
    } else if (errno != EINTR) {
      rc = TransferErrorCode(errno, write);
    }
  }
  if (transferred != nullptr) *transferred = done;
  return rc;
}

}  // namespace

APIRET PlatformWriteAt(HFILE handle, std::uint64_t offset, const void* buffer, ULONG n, ULONG* bytesWritten) {
  // The cast only fits the shared signature: with write set, the bytes are just read.
  return TransferAt(handle, offset, static_cast<char*>(const_cast<void*>(buffer)), n, bytesWritten, true);
}

APIRET PlatformReadAt(HFILE handle, std::uint64_t offset, void* buffer, ULONG n, ULONG* bytesRead) {
  return TransferAt(handle, offset, static_cast<char*>(buffer), n, bytesRead, false);
}

APIRET DosSetFilePtr(HFILE handle, std::int64_t distance, ULONG method, std::uint64_t* newPosition) {
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return OwnError(ERROR_INVALID_PARAMETER);
  }
  off_t at = lseek(static_cast<int>(handle), static_cast<off_t>(distance), whence);
  if (at < 0) {
    if (errno == EBADF) return SystemError(ERROR_INVALID_HANDLE, errno);
    // EINVAL here is a target before the start of the file. Going past the end is allowed and does
    // not change the file's size.
    if (errno == EINVAL) return SystemError(ERROR_NEGATIVE_SEEK, errno);
    return SystemError(ERROR_INVALID_PARAMETER, errno);
  }
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(at);
  return NO_ERROR;
}

APIRET DosSetFileSize(HFILE handle, std::uint64_t size) {
  // A larger value would become negative in the cast to off_t.
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return OwnError(ERROR_INVALID_PARAMETER);
  while (ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EBADF) return SystemError(ERROR_INVALID_HANDLE, errno);
    if (errno == EINVAL) return SystemError(ERROR_ACCESS_DENIED, errno);  // not open for writing
    return TransferErrorCode(errno, true);
  }
  return NO_ERROR;
}

APIRET DosClose(HFILE handle) {
  const int fd = static_cast<int>(handle);
  // Dropping needs the descriptor still open. Both tables are cleared before close because another
  // thread may get the same number as soon as it is free, and a later clearing would wipe that
  // file's entry.
  if (SNoCacheState* noCache = NoCacheOf(fd)) {
    if (noCache->dropPending) DropRange(fd, noCache->pendingStart, noCache->pendingLength);
    *noCache = SNoCacheState{};
  }
  if (fd >= 0 && fd < kMaxTrackedHandles) g_stream[fd] = false;
  // Only an invalid handle is reported. Linux releases the descriptor even when close returns
  // another error, so a repeated close could hit someone else's file.
  if (close(fd) != 0 && errno == EBADF) return SystemError(ERROR_INVALID_HANDLE, errno);
  return NO_ERROR;
}

APIRET DosQueryPathInfo(PCSZ path, ULONG level, void* info, ULONG infoSize) {
  if (path == nullptr || info == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  if (level != FIL_STANDARD) return OwnError(ERROR_INVALID_PARAMETER);
  if (infoSize < sizeof(FILESTATUS3)) return OwnError(ERROR_BUFFER_OVERFLOW);
  struct stat st;
  if (stat(path, &st) != 0) {
    t_errorNumber = errno;
    switch (errno) {
      case ENOENT: return ERROR_FILE_NOT_FOUND;
      case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
      case EACCES: return ERROR_ACCESS_DENIED;
      default: return ERROR_PATH_NOT_FOUND;
    }
  }
  FILESTATUS3 status;
  std::memset(&status, 0, sizeof status);
  // st_ctime is the time of the last status change; stat supplies no creation time for these
  // fields.
  PackDateTime(st.st_ctime, &status.fdateCreation, &status.ftimeCreation);
  PackDateTime(st.st_atime, &status.fdateLastAccess, &status.ftimeLastAccess);
  PackDateTime(st.st_mtime, &status.fdateLastWrite, &status.ftimeLastWrite);
  const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
  // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse file
  // can show less allocated than its length.
  const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512u;
  // The field has 32 bits, so larger sizes are capped: 5368709120 bytes are reported as
  // 4294967295.
  status.cbFile = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(length);
  status.cbFileAlloc = allocated > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(allocated);
  status.attrFile = FILE_NORMAL;
  if (S_ISDIR(st.st_mode)) status.attrFile |= FILE_DIRECTORY;
  // Read-only means that nobody has a write bit; one bit for owner, group or others is enough to
  // clear it.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) status.attrFile |= FILE_READONLY;
  // Filled locally and copied at the end, so a failed call leaves the caller's buffer untouched.
  std::memcpy(info, &status, sizeof status);
  return NO_ERROR;
}

namespace {

bool CopyName(char (&out)[4096], const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof out) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

// ".OWN.XXXXXX" beside name into out (for mkstemp), where OWN is name's own part.
bool SpareName(char (&out)[4096], const char* name) {
  // The spare name stays in the same folder because rename and link cannot cross file systems.
  // "dir/a.txt" becomes "dir/.a.txt.XXXXXX".
  const char* slash = std::strrchr(name, '/');
  const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name + 1);
  const std::size_t length = std::strlen(name);
  // The result is 8 characters longer than the name (a dot and 7 for the suffix) plus the
  // terminating zero, hence 9.
  if (length + 9 >= sizeof out) return false;
  std::memcpy(out, name, folder);
  out[folder] = '.';
  std::memcpy(out + folder + 1, name + folder, length - folder);
  std::memcpy(out + length + 1, ".XXXXXX", 8);
  return true;
}

}  // namespace

APIRET PlatformBeginPendingFile(PCSZ name, PlatformPendingFile* file) {
  if (name == nullptr || file == nullptr || !CopyName(file->name, name)) return OwnError(ERROR_INVALID_PARAMETER);
  // A handle of 0 marks "nothing pending" for the publish and drop calls. A real one cannot be 0,
  // since descriptors are moved above 2.
  file->handle = 0;
  file->named = false;
  char folder[4096];
  int fd = FolderOf(name, folder) ? open(folder, O_WRONLY | O_CLOEXEC | O_TMPFILE, 0666) : -1;
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return OpenErrorCode(errno, true);
  if (fd < 0) {
    if (!SpareName(file->spare, name)) return OwnError(ERROR_FILENAME_EXCED_RANGE);
    fd = mkostemp(file->spare, O_CLOEXEC);
    if (fd < 0) return OpenErrorCode(errno, true);
    // mkostemp creates the file for its owner alone, so the usual mode is given afterwards. The
    // umask can be read only by setting it, so the second call puts it back.
    fchmod(
        fd, 0666 & ~[] {
          const mode_t mask = umask(0);
          umask(mask);
          return mask;
        }());
    file->named = true;
  }
  fd = MoveAboveStandardStreams(fd);
  if (fd < 0) {
    const int error = errno;
    if (file->named) unlink(file->spare);
    return OpenErrorCode(error, false);
  }
  file->handle = static_cast<HFILE>(fd);
  return NO_ERROR;
}

// Either way the pending file is finished afterwards: success closes it under its final name,
// failure drops it, and both leave handle at 0.
APIRET PlatformPublishPendingFile(PlatformPendingFile* file, bool replace) {
  if (file == nullptr || file->handle == 0) return OwnError(ERROR_INVALID_HANDLE);
  const int fd = static_cast<int>(file->handle);
  int error = 0;
  if (file->named) {
    // rename replaces an existing file in one step. link fails with EEXIST instead, which protects
    // the old file; after it succeeds the spare name is removed and one name remains.
    if (replace) {
      if (rename(file->spare, file->name) != 0) error = errno;
    } else if (link(file->spare, file->name) != 0) {
      error = errno;
    } else {
      unlink(file->spare);
    }
  } else if (!replace) {
    error = LinkUnnamedFile(fd, file->name);
  } else {
    // Linked under a spare name first, then moved over the old file in one step.
    error = SpareName(file->spare, file->name) ? 0 : ENAMETOOLONG;
    // Linking cannot replace an existing name, which is why a spare one is needed. Only a spare
    // name already taken is worth another try; other errors end the loop.
    for (int attempt = 0; error == 0 && attempt < 100; ++attempt) {
      char* tail = file->spare + std::strlen(file->spare) - 6;
      // The letters depend on the attempt and the process id: attempt 0 in process 1000 gives
      // "mpsvyb", and each further attempt moves every letter on by 7.
      for (int i = 0; i < 6; ++i) tail[i] = static_cast<char>('a' + (attempt * 7 + i * 3 + getpid()) % 26);
      error = LinkUnnamedFile(fd, file->spare);
      if (error != EEXIST) break;
    }
    if (error == 0 && rename(file->spare, file->name) != 0) {
      error = errno;
      // named is false on this path, so PlatformDropPendingFile would not remove the spare name.
      unlink(file->spare);
    }
  }
  if (error != 0) {
    // The drop may change errno, so the code returned next is built from the saved number.
    PlatformDropPendingFile(file);
    return error == EEXIST ? SystemError(ERROR_OPEN_FAILED, EEXIST) : OpenErrorCode(error, true);
  }
  close(fd);
  file->handle = 0;
  return NO_ERROR;
}

// An unnamed file disappears with its last descriptor; only the named form has to be unlinked. A
// second call finds handle 0 and does nothing.
void PlatformDropPendingFile(PlatformPendingFile* file) {
  if (file == nullptr || file->handle == 0) return;
  if (file->named) unlink(file->spare);
  close(static_cast<int>(file->handle));
  file->handle = 0;
}

APIRET PlatformTakeStandardStream(int stream, bool messagesToError, HFILE* copy) {
  if (copy == nullptr || stream < 0 || stream > 2) return OwnError(ERROR_INVALID_PARAMETER);
  const int fd = fcntl(stream, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return SystemError(ERROR_INVALID_HANDLE, errno);
  // The copy is made before this step, so with stream 1 it still leads to the original output
  // while everything later written to descriptor 1 goes to the error stream.
  if (messagesToError && dup2(2, 1) < 0) {
    const int error = errno;
    close(fd);
    return SystemError(ERROR_INVALID_HANDLE, error);
  }
  *copy = static_cast<HFILE>(fd);
  return NO_ERROR;
}

// Only DosOpen fills the table, so a copy made by PlatformTakeStandardStream is answered with
// false even when it is a pipe.
bool PlatformIsStream(HFILE handle) {
  const int fd = static_cast<int>(handle);
  return fd >= 0 && fd < kMaxTrackedHandles && g_stream[fd];
}

APIRET PlatformAwaitInput(HFILE handle) {
  pollfd watched = {static_cast<int>(handle), POLLIN, 0};
  // Waits without a time limit. poll also returns on a hang-up or an error state, so NO_ERROR says
  // that waiting is over, not that there are bytes to read.
  while (poll(&watched, 1, -1) < 0) {
    if (errno != EINTR) return TransferErrorCode(errno, false);
  }
  return NO_ERROR;
}

bool PlatformIsTerminal(HFILE handle) { return isatty(static_cast<int>(handle)) == 1; }

APIRET PlatformCreateMemoryFile(HFILE* handle) {
  if (handle == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  // The file lives in memory, has no path in any folder and goes away with its last reference. The
  // name given here is only a label.
  int fd = memfd_create("klipster", MFD_CLOEXEC);
  if (fd < 0) return OpenErrorCode(errno, true);
  fd = MoveAboveStandardStreams(fd);
  if (fd < 0) return OpenErrorCode(errno, false);
  *handle = static_cast<HFILE>(fd);
  return NO_ERROR;
}

bool PlatformIsBrokenPipe(int errorNumber) { return errorNumber == EPIPE; }

// Any failure counts as kNone. A symbolic link to a missing target is therefore kNone when links
// are followed and kLink when they are not; kLink cannot occur with followLinks set.
EPathKind PlatformPathKind(PCSZ path, bool followLinks) {
  struct stat st;
  if (path == nullptr || (followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return EPathKind::kNone;
  if (S_ISREG(st.st_mode)) return EPathKind::kRegular;
  if (S_ISDIR(st.st_mode)) return EPathKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return EPathKind::kLink;
  return EPathKind::kOther;
}

// An inode number is unique only within its device, so two ids mean the same file only when both
// parts agree.
APIRET PlatformQueryPathId(PCSZ path, PlatformFileId* id) {
  if (path == nullptr || id == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (stat(path, &st) != 0) return SystemError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, errno);
  *id = PlatformFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return NO_ERROR;
}

// Uses the same pair as PlatformQueryPathId, so comparing the two results tells whether a path
// still leads to the open file.
APIRET PlatformQueryHandleId(HFILE handle, PlatformFileId* id) {
  if (id == nullptr) return OwnError(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0) return SystemError(ERROR_INVALID_HANDLE, errno);
  *id = PlatformFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return NO_ERROR;
}
