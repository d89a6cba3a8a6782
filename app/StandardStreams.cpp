/*
 * Holds the process's copy of standard output between taking it and handing it to the target, and
 * compares named files with the standard streams by file identity, so that another path to the
 * same file is recognised too.
 */
#include "app/StandardStreams.h"

#include "wave/WaveReason.h"

namespace {

HFILE standardOutput = 0;
bool handedOver = false;

bool SameFileAsHandle(const char* name, HFILE handle) {
  PlatformFileId path{};
  PlatformFileId stream{};
  return name != nullptr && PlatformQueryPathId(name, &path) == NO_ERROR &&
         PlatformQueryHandleId(handle, &stream) == NO_ERROR && path == stream;
}

}  // namespace

void TakeStandardOutput() {
  // handedOver blocks a second take after the copy has gone to its target, when standardOutput is
  // 0 again and descriptor 1 already leads to standard error.
  if (standardOutput != 0 || handedOver) return;
  HFILE copy = 0;
  const APIRET rc = PlatformTakeStandardStream(1, true, &copy);
  if (rc != NO_ERROR) ThrowOpenError(kStandardOutputName, rc);
  standardOutput = copy;
}

HFILE HandOverStandardOutput() {
  const HFILE copy = standardOutput;
  standardOutput = 0;
  handedOver = copy != 0;
  return copy;
}

HFILE StandardOutput() { return standardOutput != 0 ? standardOutput : 1; }

bool IsStandardInputFile(const char* name) { return SameFileAsHandle(name, 0); }

bool IsStandardOutputFile(const char* name) { return SameFileAsHandle(name, StandardOutput()); }

bool StandardStreamsAreOneFile() {
  PlatformFileId input{};
  PlatformFileId output{};
  return PlatformQueryHandleId(0, &input) == NO_ERROR && PlatformQueryHandleId(StandardOutput(), &output) == NO_ERROR &&
         input == output;
}
