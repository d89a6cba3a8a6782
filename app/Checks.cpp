/*
 * Refuses a run whose sources and target clash by throwing on the first conflict found, so a
 * caller that gets control back may go on. A copy makes the path checks first, CheckRunFiles and
 * then CheckCopyTarget, which passes each source to CheckNotSource. The two format checks follow
 * once the waves are open, layout before channels. ViewFiles works the other way round: it catches
 * a file's error, prints it and counts it.
 */
#include "app/Checks.h"

#include <cstdio>
#include <string>

#include "app/CommandLineError.h"
#include "app/SourceList.h"
#include "app/StandardStreams.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/StrCmp/TgStrCmp.h"
#include "platform/file.h"
#include "wave/SampleFormat.h"

namespace {

// Same file when both names lead to the same device and inode (a "./" prefix, a
// hard or symbolic link).
bool SameFile(const char* a, const char* b) {
  PlatformFileId idA{};
  PlatformFileId idB{};
  // Both queries must succeed before the ids count, since two failed ones could leave two zeroed
  // ids, which would compare equal. A path that cannot be queried is therefore the same as no
  // other.
  return PlatformQueryPathId(a, &idA) == NO_ERROR && PlatformQueryPathId(b, &idB) == NO_ERROR && idA == idB;
}

SCmpData FormatOf(const CWave& wave) {
  SCmpData data{};
  wave.GetCmpData(data);
  return data;
}

std::string SampleKind(USHORT formatTag) { return formatTag == kFormatFloat ? "float" : "integer"; }

// The line of the first field in which b's layout differs from a's.
std::string FirstDifference(const SCmpData& a, const SCmpData& b) {
  const auto pair = [](unsigned long x, unsigned long y) { return std::to_string(x) + " vs " + std::to_string(y); };
  if (a.formatTag != b.formatTag) return SampleKind(a.formatTag) + " vs " + SampleKind(b.formatTag) + " samples";
  if (a.channels != b.channels) return pair(a.channels, b.channels) + " channels";
  if (a.samplesPerSec != b.samplesPerSec) return pair(a.samplesPerSec, b.samplesPerSec) + " frames per second";
  if (a.bitsPerSample != b.bitsPerSample) return pair(a.bitsPerSample, b.bitsPerSample) + " bits";
  // Nothing is compared here: the caller has found the layouts unequal and the four fields above
  // match, so blockAlign is taken as the difference.
  return pair(a.blockAlign, b.blockAlign) + " bytes per frame";
}

}  // namespace

void CheckRunFiles(const SRunOptions& options) {
  if (options.switches.overwrite != 0 && options.switches.append != 0)
    throw CCommandLineError(CString("either /a OR /o allowed, not both"));
  for (ULONG i = 0; i < options.sources.GetCount(); ++i) {
    const SSrcOpt source = SourceAt(options.sources, i);
    if (TgIfFile(source.name) == 0 && !IsStandardStreamWord(source.name))
      throw CString("file %s not exists", source.name);
  }
  if (options.target.GetSize() == 0) throw CCommandLineError(CString("no target file specified"));
}

void CheckCopyTarget(const SRunOptions& options) {
  const char* targetName = options.target.Text();
  // Standard output has its own checks (StreamChecks.h).
  if (IsStandardStreamWord(targetName)) return;
  const EPathKind kind = PlatformPathKind(targetName, true);
  if (kind == EPathKind::kOther) throw CString("file %s is not a regular file: use - for standard output", targetName);
  // Only kCreate stops at an existing file. A folder passes in every mode and goes on to the
  // source comparison below.
  if (options.switches.openMode == ETargetMode::kCreate && kind != EPathKind::kNone && kind != EPathKind::kDirectory)
    throw CString("file %s already exists", targetName);
  // Only a target that exists can be a source under another name.
  for (ULONG i = 0; i < options.sources.GetCount(); ++i)
    CheckNotSource(SourceAt(options.sources, i).name, targetName, kind != EPathKind::kNone);
}

void CheckNotSource(const char* sourceName, const char* targetName, bool targetExists) {
  if (IsStandardStreamWord(sourceName)) {
    if (targetExists && IsStandardInputFile(targetName))
      throw CString("source file %s = target file", kStandardInputName);
    return;
  }
  // The names are compared even when the target does not exist yet; "Take.wav" and "take.wav"
  // count as one.
  if (TgStrCmp(sourceName, '\0', targetName, '\0', 0) == 0) throw CString("source file %s = target file", targetName);
  // Under another name the source is named: the target's name would not say
  // which of several sources is meant.
  if (targetExists && SameFile(sourceName, targetName)) throw CString("source file %s = target file", sourceName);
}

void CheckSameFormat(const CWave& first, const CWave& other) {
  const SCmpData a = FormatOf(first);
  const SCmpData b = FormatOf(other);
  if (a == b) return;
  throw CString("file %s and file %s have different format\n  %s", first.Name(), other.Name(),
                FirstDifference(a, b).c_str());
}

void CheckSameChannels(const CWave& first, const CWave& other) {
  const SFormatChunk& a = first.FormatChunk();
  const SFormatChunk& b = other.FormatChunk();
  // A missing mask matches any mask, so agreement does not carry over: files with masks 0x3 and
  // 0x30 each fit a file without one, yet not each other. A caller joining several files must
  // compare every pair, as OpenCopyFiles does.
  if (a.HasChannelMask() && b.HasChannelMask() && a.ChannelMask() != b.ChannelMask())
    throw CString("file %s and file %s place their channels differently (0x%08X, 0x%08X)", first.Name(), other.Name(),
                  static_cast<unsigned>(a.ChannelMask()), static_cast<unsigned>(b.ChannelMask()));
  const unsigned validA = SignalBits(a, first.Header().BitsPerSample());
  const unsigned validB = SignalBits(b, other.Header().BitsPerSample());
  if (validA != validB)
    throw CString("file %s and file %s have different valid bits (%u, %u)", first.Name(), other.Name(), validA, validB);
}

ULONG ViewFiles(const CWord& sources) {
  ULONG failed = 0;
  const ULONG count = sources.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    const SSrcOpt source = SourceAt(sources, i);
    std::printf("file:       %s\n", InputName(source.name));
    // Only CString and types derived from it, such as CCommandLineError, are caught; the message
    // stands under the file's name and the loop goes on. Any other exception ends the listing.
    try {
      CWave::Source(source.name).Say();
    } catch (CString error) {
      std::printf("%s\n", error.Text());
      ++failed;
    }
    std::printf("\n");
  }
  std::fflush(stdout);
  return failed;
}
