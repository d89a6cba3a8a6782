/*
 * Both tests rest on one status query for the path, and a query that fails for whatever reason
 * counts as 0.
 */
#include "lib/IfPath/TgIfPath.h"

#include "platform/file.h"

namespace {

bool QueryStatus(PCSZ path, FILESTATUS3& status) {
  return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR;
}

}  // namespace

ULONG TgIfPath(PCSZ path) {
  FILESTATUS3 status;
  return QueryStatus(path, status) ? 1 : 0;
}

ULONG TgIfFile(PCSZ path) {
  FILESTATUS3 status;
  return QueryStatus(path, status) && (status.attrFile & FILE_DIRECTORY) == 0 ? 1 : 0;
}
