#include "app/CopyFlow.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/SourceFile.h"
#include "app/SourceList.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/exceptions.h"
#include "platform/priority.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/Terminate.h"

namespace {

// Makes a file known to the interrupt handler while the guard lives. On the way
// out (also when an error unwinds) the file is closed first, so a written target
// gets its header fixed, and only then is the reference cleared: an interrupt
// never finds the file unreferenced but still open, nor a destroyed object.
class CHandlerReference {
public:
  CHandlerReference(std::atomic<CWave*>& reference, CWave& wave) : m_reference(reference), m_wave(wave) {
    reference.store(&wave);
  }
  ~CHandlerReference() {
    m_wave.Close();
    m_reference.store(nullptr);
  }
  CHandlerReference(const CHandlerReference&) = delete;
  CHandlerReference& operator=(const CHandlerReference&) = delete;

private:
  std::atomic<CWave*>& m_reference;
  CWave& m_wave;
};

void ApplyPriority(const SRunOptions& options) {
  if (options.priorityGiven == 0 || options.priority.priorityClass == 0) return;
  int nice = 0;
  if (PlatformSetPriority(options.priority.priorityClass, options.priority.delta, &nice) != NO_ERROR)
    std::printf("priority %lu.%lu (nice %d) not permitted, priority unchanged\n",
                static_cast<unsigned long>(options.priority.priorityClass),
                static_cast<unsigned long>(options.priority.delta), nice);
}

// A fade time whose frame count would not fit the target is refused before the
// target is touched; the rate is the target's, which has the first source's
// format.
void CheckFadeTime(double seconds, const CWave& firstSource, EWavForm targetForm, const char* targetName) {
  if (seconds == kTimeNotGiven) return;
  FramesOfTime(firstSource.Header().SamplesPerSec(), seconds, HasDs64(targetForm), targetName);
}

// A start at or past the end of its source's data is refused here, before the
// target is touched, naming the figures.
void CheckStart(const SSrcOpt& record, const CWave& source) {
  if (static_cast<unsigned __int128>(record.startSample) * source.Header().BlockAlign() >= source.DataSize())
    throw CString("start out of range: frame %lu of file %s, which holds %lu frames",
                  static_cast<unsigned long>(record.startSample), source.Name(),
                  static_cast<unsigned long>(source.SampleCount()));
}

// The sample bytes the copy of a resolved range writes: its count cut to the end
// of its source, as the copy cuts it.
std::uint64_t RangeBytes(const SSrcOpt& record, const CWave& source) {
  const std::uint64_t left = source.SampleCount() - record.startSample;
  return std::min(record.countSample, left) * source.Header().BlockAlign();
}

// Resolves one source's range against the open file and checks its start; the
// list keeps the resolved record. Returns the bytes its copy writes.
std::uint64_t ResolveRange(CWord& sources, ULONG i, SSrcOpt& record, const CWave& source) {
  record.Calc(source);
  CheckStart(record, source);
  StoreSource(sources, i, record);
  return RangeBytes(record, source);
}

// Resolves the ranges of the further sources before anything is written, so that
// a range the tool refuses leaves every file as it was. Returns the bytes their
// copies write.
std::uint64_t ResolveFurtherRanges(CWord& sources) {
  std::uint64_t bytes = 0;
  for (ULONG i = 1; i < sources.GetCount(); ++i) {
    SSrcOpt record = SourceAt(sources, i);
    bytes += ResolveRange(sources, i, record, OpenSourceFile(record.name, record.noReadCache));
  }
  return bytes;
}

// The form the target will have: an existing target that is appended to keeps
// its own (and a RIFF one must not pass 4 GiB, since its header cannot grow in
// front of its data); a new or replaced one whose planned size passes 4 GiB - 1
// is written as RF64 from the start.
EWavForm PlanTargetForm(const char* targetName, ULONG openMode, std::uint64_t headerLength, std::uint64_t bytes) {
  constexpr std::uint64_t kMaxRiffFile = 0xFFFFFFFFu;
  if (openMode == CWave::kAppend && TgIfFile(targetName) == 1) {
    const CWave existing = OpenSourceFile(targetName);
    if (!HasDs64(existing.Form()) && existing.FileEnd() + bytes > kMaxRiffFile)
      throw CString("file %s would pass 4 GiB; only an RF64 file can grow past it: write a new target", targetName);
    return existing.Form();
  }
  return headerLength + bytes > kMaxRiffFile ? EWavForm::kRf64 : EWavForm::kRiff;
}

// Once the target is closed the interrupt handler has nothing left to do: from
// then on the asynchronous signals are blocked (on the way out, errors included),
// so that a late one cannot land in exit-time code (a sanitizer's leak check,
// the exit handlers) and the run ends with its own status.
class CSignalsEndWithTarget {
public:
  CSignalsEndWithTarget() = default;
  ~CSignalsEndWithTarget() { PlatformBlockAsynchronousSignals(); }
  CSignalsEndWithTarget(const CSignalsEndWithTarget&) = delete;
  CSignalsEndWithTarget& operator=(const CSignalsEndWithTarget&) = delete;
};

void InstallTerminate() {
  PlatformSetProgramSignalHandler(PLATFORM_SIGINT, Terminate);
  PlatformSetProgramSignalHandler(PLATFORM_SIGTERM, Terminate);
  PlatformSetProgramSignalHandler(PLATFORM_SIGHUP, Terminate);
}

}  // namespace

int RunCopy(SRunOptions& options) {
  CTrapFrame tf("RunCopy");
  CheckFiles(options.sources, options.target, options.switches);
  ApplyPriority(options);
  bufferSize = options.bufferSize;
  asyncCopy = options.asyncCopy;
  const char* targetName = options.target.Text();

  SSrcOpt first = SourceAt(options.sources, 0);
  CWave firstSource = OpenSourceFile(first.name, first.noReadCache);
  std::uint64_t bytes = ResolveRange(options.sources, 0, first, firstSource);
  bytes += ResolveFurtherRanges(options.sources);
  const EWavForm form = PlanTargetForm(targetName, options.switches.openMode, SWavHeader::kSize, bytes);
  CheckFadeTime(options.fadeIn, firstSource, form, targetName);
  CheckFadeTime(options.fadeOut, firstSource, form, targetName);
  const CTargetHeader header(firstSource.Header(), form);

  const ULONG flags = (options.switches.noWriteCache != 0 || options.switches.writeThrough != 0) ? CWave::kNoCache : 0;
  // The target is created, its header written, made known to the interrupt
  // handler and the handler installed in one must-complete section: a signal that
  // comes meanwhile waits for the handler, so a target either does not exist yet
  // or has its header and is closed by the handler. Before the section a signal
  // has its default effect.
  const CSignalsEndWithTarget signalsEnd;
  CMustComplete opening;
  CWave target(targetName, header, options.switches.openMode, flags);
  CHandlerReference targetReference(currentTarget, target);
  {
    CHandlerReference sourceReference(currentSource, firstSource);
    InstallTerminate();
    opening.Leave();
    firstSource.Copy(target, first.startSample, first.countSample);
  }
  for (ULONG i = 1; i < options.sources.GetCount(); ++i) {
    SSrcOpt record = SourceAt(options.sources, i);
    // The record holds the range resolved before the target was opened.
    CWave source = OpenSourceFile(record.name, record.noReadCache);
    CHandlerReference sourceReference(currentSource, source);
    source.Copy(target, record.startSample, record.countSample);
  }
  if (options.fadeIn != kTimeNotGiven) target.FadeIn(target.T2S(options.fadeIn));
  if (options.fadeOut != kTimeNotGiven) target.FadeOut(target.T2S(options.fadeOut));
  return reportedErrors.load() != 0 ? 1 : 0;
}
