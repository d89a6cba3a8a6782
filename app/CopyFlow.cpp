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

}  // namespace

int RunCopy(SRunOptions& options) {
  CTrapFrame tf("RunCopy");
  CheckRunFiles(options);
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
  files.appended.reset();

  CRunReport report(options);
  const CSignalsEndWithTargets signalsEnd;
  CGuardedTarget target(targetName, header, options.switches.openMode, TargetFlags(options));
  CWave& wave = target.Wave();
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
