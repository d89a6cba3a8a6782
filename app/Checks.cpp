/*
 * Refuses a copy by throwing at the first rule it breaks, and lists source headers for the view.
 * CheckFiles goes from the switches over the names and the identity of the files to the formats,
 * for which the files are opened. The order matters, since the later checks rely on the sources
 * existing and the target being named. ViewFiles stands apart and catches errors file by file
 * instead of letting them out.
 */
#include "app/Checks.h"

#include <cstdio>

#include "app/CommandLineError.h"
#include "app/SourceFile.h"
#include "app/SourceList.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/StrCmp/TgStrCmp.h"
#include "platform/file.h"
#include "wave/CWave.h"

namespace {

bool TargetNamed(const CString& target) { return target.GetSize() != 0; }

const char* TargetText(const CString& target) { return TargetNamed(target) ? target.Text() : ""; }

// Same file when both names lead to the same device and inode (a "./" prefix, a
// hard or symbolic link).
bool SameFile(const char* a, const char* b) {
  PlatformFileId idA{};
  PlatformFileId idB{};
  // A failed query on either name counts as different, so a target that does not exist yet passes.
  return PlatformQueryPathId(a, &idA) == NO_ERROR && PlatformQueryPathId(b, &idB) == NO_ERROR && idA == idB;
}

SCmpData FormatOf(const char* name) {
  // The wave lives only for this call; what opening throws goes on to the caller.
  const CWave wave = OpenSourceFile(name);
  SCmpData data{};
  wave.GetCmpData(data);
  return data;
}

}  // namespace

void CheckFiles(const CWord& sources, const CString& target, SSwitches& switches) {
  // This must read openMode before the append mode is stored there below; a second call with the
  // same switches would therefore be refused.
  if (switches.openMode != 0 && switches.append != 0)
    throw CCommandLineError(CString("either /a OR /o allowed, not both"));
  const ULONG count = sources.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    const SSrcOpt source = SourceAt(sources, i);
    if (TgIfFile(source.name) == 0) throw CString("file %s not exists", source.name);
  }
  if (!TargetNamed(target)) throw CCommandLineError(CString("no target file specified"));
  const char* targetName = TargetText(target);
  if (switches.openMode == 0 && switches.append == 0 && TgIfFile(targetName) == 1)
    throw CString("file %s already exists", targetName);
  if (switches.append != 0) switches.openMode = CWave::kAppend;
  for (ULONG i = 0; i < count; ++i) CheckNotSource(SourceAt(sources, i).name, targetName);
  CheckFormats(sources, target, switches.append);
}

void CheckNotSource(const char* sourceName, const char* targetName) {
  if (TgStrCmp(sourceName, '\0', targetName, '\0', 0) == 0) throw CString("source file %s = target file", targetName);
  // Under another name the source is named: the target's name would not say
  // which of several sources is meant.
  if (SameFile(sourceName, targetName)) throw CString("source file %s = target file", sourceName);
}

void CheckFormats(const CWord& sources, const CString& target, ULONG append) {
  const ULONG count = sources.GetCount();
  if (count == 0) return;
  const SSrcOpt first = SourceAt(sources, 0);
  if (count > 1) {
    const SCmpData firstFormat = FormatOf(first.name);
    for (ULONG i = 1; i < count; ++i) {
      const SSrcOpt source = SourceAt(sources, i);
      if (!(FormatOf(source.name) == firstFormat))
        throw CString("file %s and file %s have different format", first.name, source.name);
    }
  }
  const char* targetName = TargetText(target);
  // The sources are equal by now, so comparing the first one is enough. A target that is not there
  // yet has no format to compare.
  if (append != 0 && TgIfFile(targetName) == 1) {
    if (!(FormatOf(first.name) == FormatOf(targetName)))
      throw CString("file %s and file %s have different format", first.name, targetName);
  }
}

ULONG ViewFiles(const CWord& sources) {
  ULONG failed = 0;
  const ULONG count = sources.GetCount();
  for (ULONG i = 0; i < count; ++i) {
    const SSrcOpt source = SourceAt(sources, i);
    std::printf("file:       %s\n", source.name);
    try {
      OpenSourceFile(source.name).Say();
    } catch (CString error) {
      // The exception ends only this file's entry; the blank line below is printed either way.
      std::printf("%s\n", error.Text());
      ++failed;
    }
    std::printf("\n");
  }
  std::fflush(stdout);
  return failed;
}
