#include "app/CopyFlow.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/CutFlow.h"
#include "app/RunSteps.h"
#include "app/SourceFile.h"
#include "app/SourceList.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/MetaChunks.h"
#include "wave/Settings.h"

namespace {

// What the copy will write, resolved before the target is touched: every
// source's range (kept in the source list), the parts of the target they make
// and their bytes, and with /META the metadata the target carries.
struct SCopyPlan {
  std::vector<SCopiedPart> parts;
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  std::optional<CMetaPlan> meta;
};

// Resolves source i's range against the open file and checks its start; the list
// keeps the resolved record, the plan gets its part.
void PlanSource(CWord& sources, ULONG i, const CWave& source, SCopyPlan& plan) {
  SSrcOpt record = SourceAt(sources, i);
  record.Calc(source);
  CheckStart(record.startSample, source);
  StoreSource(sources, i, record);
  const ULONG index = i == 0 || !plan.meta ? i : plan.meta->AddSource(source);
  const std::uint64_t frames = FramesCopied(record.startSample, record.countSample, source);
  plan.parts.push_back(SCopiedPart{index, record.startSample, frames, plan.frames});
  plan.frames += frames;
  plan.bytes += frames * source.Header().BlockAlign();
}

}  // namespace

int RunCopy(SRunOptions& options) {
  CTrapFrame tf("RunCopy");
  if (options.cutsFile.GetSize() != 0 || options.splitTime.GetSize() != 0) return RunCutList(options);
  CheckFiles(options.sources, options.target, options.switches);
  ApplyPriority(options);
  bufferSize = options.bufferSize;
  asyncCopy = options.asyncCopy;
  const char* targetName = options.target.Text();
  const ULONG openMode = options.switches.openMode;

  // Every range is resolved and checked before the target is touched, so that a
  // refused run leaves every file as it was.
  SCopyPlan plan;
  const SSrcOpt first = SourceAt(options.sources, 0);
  CWave firstSource = OpenSourceFile(first.name, first.noReadCache);
  // An existing target that is appended to keeps its own chunks.
  if (options.meta != 0 && !(openMode == CWave::kAppend && TgIfFile(targetName) == 1)) plan.meta.emplace(firstSource);
  PlanSource(options.sources, 0, firstSource, plan);
  for (ULONG i = 1; i < options.sources.GetCount(); ++i) {
    const SSrcOpt record = SourceAt(options.sources, i);
    PlanSource(options.sources, i, OpenSourceFile(record.name, record.noReadCache), plan);
  }
  CTargetHeader header(firstSource.Header(), EWavForm::kRiff);
  if (plan.meta) plan.meta->CarryInto(header, plan.parts);
  header.SetForm(PlanTargetForm(targetName, openMode, header.Length(), plan.bytes));
  const ULONG rate = firstSource.Header().SamplesPerSec();
  CheckFadeTime(options.fadeIn, rate, header.Form(), targetName);
  CheckFadeTime(options.fadeOut, rate, header.Form(), targetName);

  // The target is created, its header written, made known to the interrupt
  // handler and the handler installed in one must-complete section: a signal that
  // comes meanwhile waits for the handler, so a target either does not exist yet
  // or has its header and is closed by the handler. Before the section a signal
  // has its default effect.
  const CSignalsEndWithTargets signalsEnd;
  CMustComplete opening;
  CWave target(targetName, header, openMode, TargetFlags(options));
  CHandlerReference targetReference(currentTarget, target);
  {
    const SSrcOpt resolved = SourceAt(options.sources, 0);
    CHandlerReference sourceReference(currentSource, firstSource);
    InstallTerminate();
    opening.Leave();
    firstSource.Copy(target, resolved.startSample, resolved.countSample);
  }
  for (ULONG i = 1; i < options.sources.GetCount(); ++i) {
    // The record holds the range resolved before the target was opened.
    const SSrcOpt record = SourceAt(options.sources, i);
    CWave source = OpenSourceFile(record.name, record.noReadCache);
    CHandlerReference sourceReference(currentSource, source);
    source.Copy(target, record.startSample, record.countSample);
  }
  if (options.fadeIn != kTimeNotGiven) target.FadeIn(target.T2S(options.fadeIn));
  if (options.fadeOut != kTimeNotGiven) target.FadeOut(target.T2S(options.fadeOut));
  return reportedErrors.load() != 0 ? 1 : 0;
}
