#include "app/CopyFlow.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/Checks.h"
#include "app/GuardedTarget.h"
#include "app/Report.h"
#include "app/RunSteps.h"
#include "app/SourceList.h"
#include "app/StandardStreams.h"
#include "app/StreamChecks.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"
#include "wave/MetaChunks.h"
#include "wave/Settings.h"

namespace {

// The files of a copy, each opened once: the sources in order, kept open until
// each is copied, and an existing target that is appended to, read as a source
// for its format and form and closed again before it is opened to be written.
struct SCopyFiles {
  std::deque<CWave> sources;
  std::optional<CWave> appended;
};

// Opens the files and compares their formats: each later source's layout with
// the first's and its channels with every source's before it (a source without
// a channel mask joins any), then an appended target with the first source and
// every source's channels with the target's, whose "fmt " it keeps.
void OpenCopyFiles(const SRunOptions& options, SCopyFiles& files) {
  std::deque<CWave>& sources = files.sources;
  for (ULONG i = 0; i < options.sources.GetCount(); ++i) {
    const SSrcOpt record = SourceAt(options.sources, i);
    sources.emplace_back(SOpenSource{record.name, record.noReadCache != 0 ? CWave::kNoCache : 0});
    if (i == 0) continue;
    CheckSameFormat(sources.front(), sources.back());
    for (ULONG earlier = 0; earlier < i; ++earlier) CheckSameChannels(sources[earlier], sources.back());
  }
  const char* targetName = options.target.Text();
  if (options.switches.openMode == ETargetMode::kAppend && TgIfFile(targetName) == 1) {
    files.appended.emplace(SOpenSource{targetName, CWave::kQuiet});
    CheckSameFormat(sources.front(), *files.appended);
    for (const CWave& source : sources) CheckSameChannels(source, *files.appended);
  }
}

// What the copy will write, resolved before the target is touched: every
// source's range (kept in the source list), the parts of the target they make
// and their bytes, and with /META the metadata the target carries (not when an
// existing target is appended to: it keeps its own chunks).
struct SCopyPlan {
  std::vector<SCopiedPart> parts;
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  std::optional<CMetaPlan> meta;
  // Whether the length is known before the copy: not with a stream read to its
  // end, whose part counts no frames above (the first such source named).
  bool known = true;
  const char* unknownSource = nullptr;
  std::uint64_t heldBytes = 0;  // the bytes the known parts really hold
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
  // An endless stream's part is known only as a count.
  if (!source.LengthKnown() && record.countSample == kNotGiven) {
    if (plan.known) plan.unknownSource = source.Name();
    plan.known = false;
    return;
  }
  plan.frames += frames;
  plan.bytes += frames * source.Header().BlockAlign();
  const std::uint64_t held = source.FramesHeld();
  const std::uint64_t there = held > record.startSample ? std::min(frames, held - record.startSample) : 0;
  plan.heldBytes += there * source.Header().BlockAlign();
}

// Every range is resolved and checked before the target is touched, so that a
// refused run leaves every file as it was.
void PlanCopy(SRunOptions& options, const SCopyFiles& files, SCopyPlan& plan) {
  if (options.meta != 0 && !files.appended) plan.meta.emplace(files.sources.front());
  for (ULONG i = 0; i < files.sources.size(); ++i) PlanSource(options.sources, i, files.sources[i], plan);
}

// The header of a new or replaced target (an appended one keeps its own): the
// first source's format and its "fmt " where the target keeps it, the carried
// chunks, and the form the planned size needs.
CTargetHeader PlanHeader(const SCopyFiles& files, const SCopyPlan& plan) {
  const CWave& first = files.sources.front();
  CTargetHeader header(first.Header(), first.FormatChunk());
  if (plan.meta) plan.meta->CarryInto(header, plan.parts);
  header.SetForm(files.appended ? FormOfAppended(*files.appended, plan.bytes)
                                : FormForPlannedSize(header.Length(), plan.bytes));
  return header;
}

// Standard output as the target: nothing is written yet. A fade-out needs the
// length of the data before they flow.
void CheckOutputFades(const SRunOptions& options, const SCopyPlan& plan) {
  if (IsStandardStreamWord(options.target.Text()) && options.fadeOut.Given() && !plan.known)
    throw CString("a fade-out needs a known length; %s gives none", plan.unknownSource);
}

// A stream source reaches its range's start before any target is touched.
void ReachStreamStarts(const SRunOptions& options, SCopyFiles& files) {
  for (ULONG i = 0; i < files.sources.size(); ++i)
    if (files.sources[i].IsStream()) ReachStreamStart(SourceAt(options.sources, i).startSample, files.sources[i]);
}

// The target: the named file, or standard output with its header's length and
// the fades it applies on the way.
void OpenTarget(const SRunOptions& options, const CTargetHeader& header, const SCopyPlan& plan,
                std::optional<CGuardedTarget>& target) {
  const char* targetName = options.target.Text();
  if (!IsStandardStreamWord(targetName)) {
    target.emplace(targetName, header, options.switches.openMode, TargetFlags(options));
    return;
  }
  const ULONG rate = header.Image().SamplesPerSec();
  const std::uint64_t fadeIn = options.fadeIn.Given() ? FramesAt(options.fadeIn.exact, rate) : 0;
  const std::uint64_t fadeOut = options.fadeOut.Given() ? FramesAt(options.fadeOut.exact, rate) : 0;
  target.emplace(SOpenOutputStream{HandOverStandardOutput(), header, plan.known ? plan.heldBytes : kUnknownLength,
                                   fadeIn, fadeOut});
}

}  // namespace

int RunCopy(SRunOptions& options) {
  CTrapFrame tf("RunCopy");
  CheckRunFiles(options);
  CheckStreamTarget(options);
  CheckCopyTarget(options);
  CheckReport(options);
  SCopyFiles files;
  OpenCopyFiles(options, files);
  ApplyPriority(options);
  SCopyPlan plan;
  PlanCopy(options, files, plan);
  const CTargetHeader header = PlanHeader(files, plan);
  const char* targetName = options.target.Text();
  CheckFades(options, files.sources.front().Header().SamplesPerSec(), header.Form(), targetName);
  CheckOutputFades(options, plan);
  files.appended.reset();
  ReachStreamStarts(options, files);

  CRunReport report(options);
  const CSignalsEndWithTargets signalsEnd;
  std::optional<CGuardedTarget> target;
  OpenTarget(options, header, plan, target);
  CWave& wave = target->Wave();
  for (ULONG i = 0; i < files.sources.size(); ++i) {
    // The record holds the range resolved before the target was opened.
    const SSrcOpt record = SourceAt(options.sources, i);
    report.BeginPart(
        ReportPartOf(options.target.Text(), "", files.sources[i], record.startSample, CRunReport::FramesIn(wave)));
    files.sources[i].Copy(wave, record.startSample, record.countSample, options.copy);
    report.EndPartFrom(wave);
    files.sources[i].Close();
  }
  const ULONG rate = wave.Header().SamplesPerSec();
  if (options.fadeIn.Given()) wave.FadeIn(FramesAt(options.fadeIn.exact, rate), options.copy.bufferSize);
  if (options.fadeOut.Given()) wave.FadeOut(FramesAt(options.fadeOut.exact, rate), options.copy.bufferSize);
  return reportedErrors.load() != 0 ? 1 : 0;
}
