// The reason table: the system's error numbers that file calls meet, in the
// wording the C library uses for them, and the layer's words for its own codes.
#include "platform/reason.h"

#include <errno.h>

#include "platform/file.h"

namespace {

// Each result is a string literal, so the caller never frees it and a later call cannot overwrite
// it.
const char* SystemReason(int errorNumber) {
  switch (errorNumber) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case EBADF: return "Bad file descriptor";
    // EWOULDBLOCK has the same value on Linux and lands here too; a case of its own would be a
    // duplicate label and not compile.
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EFAULT: return "Bad address";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENODEV: return "No such device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case ENFILE: return "Too many open files in system";
    case EMFILE: return "Too many open files";
    case ETXTBSY: return "Text file busy";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case ESPIPE: return "Illegal seek";
    case EROFS: return "Read-only file system";
    case EMLINK: return "Too many links";
    case EPIPE: return "Broken pipe";
    case EDEADLK: return "Resource deadlock avoided";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ELOOP: return "Too many levels of symbolic links";
    case EOVERFLOW: return "Value too large for defined data type";
    // ENOTSUP shares this value on Linux, so it gets the same words.
    case EOPNOTSUPP: return "Operation not supported";
    case ETIMEDOUT: return "Connection timed out";
    case ESTALE: return "Stale file handle";
    case EDQUOT: return "Disk quota exceeded";
    // Keeps the result non-null for a number without a case; the text does not contain the number.
    default: return "unknown system error";
  }
}

// Reached only when the error number is 0, so rc alone picks the words.
const char* OwnReason(APIRET rc) {
  switch (rc) {
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
    case ERROR_WRITE_FAULT: return "nothing could be written";
    case ERROR_READ_FAULT: return "read failed";
    case ERROR_SHARING_VIOLATION: return "locked by another process";
    case ERROR_HANDLE_EOF: return "the file ends early";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_SEM_OWNER_DIED: return "the owner of the lock ended";
    case ERROR_BUFFER_OVERFLOW: return "information area too small";
    case ERROR_TIMEOUT: return "timed out";
    // Codes without a case end here, ERROR_ACCESS_DENIED and NO_ERROR among them.
    default: return "no reason given";
  }
}

}  // namespace

const char* PlatformErrorReason(APIRET rc, int errorNumber) {
  // A nonzero error number wins and rc is then ignored: ENOSPC with ERROR_WRITE_FAULT gives "No
  // space left on device", while 0 with the same rc gives "nothing could be written". An unlisted
  // number does not fall back to the words for rc.
  return errorNumber != 0 ? SystemReason(errorNumber) : OwnReason(rc);
}
