#include "app/CutFlow.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Checks.h"
#include "app/ClipNames.h"
#include "app/CommandLineError.h"
#include "app/CutList.h"
#include "app/FrameTime.h"
#include "app/GuardedTarget.h"
#include "app/Report.h"
#include "app/RunSteps.h"
#include "app/SourceList.h"
#include "app/StandardStreams.h"
#include "lib/GetTime/TgGetTime.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/file.h"
#include "wave/CopyRun.h"
#include "wave/ErrorReport.h"
#include "wave/MetaChunks.h"
#include "wave/SafeText.h"
#include "wave/Settings.h"
#include "wave/Terminate.h"

namespace {

// The longest name of a file in a folder.
constexpr std::size_t kMaxOwnName = 255;
// The clip lines are padded so that they cover the progress line they follow.
constexpr int kClipLineWidth = 64;

// Terminate's notes: the clips line first, then the report.
constexpr int kClipsNoteSlot = 0;

// The clips of the list being written: how many it holds and how many are
// complete, for the line the interrupt handler prints.
std::atomic<ULONG> clipsPlanned{0};
std::atomic<ULONG> clipsWritten{0};

// Terminate's note for a cut list: the clips before the one being written are
// complete, none after it is made. Async-signal-safe.
void SayClipsWritten(const CWave* target) {
  CSafeText text;
  text.AddUnsigned(clipsWritten.load()).Add(" of ").AddUnsigned(clipsPlanned.load()).Add(" clips written");
  if (target != nullptr) text.Add(", ").Add(target->Name()).Add(" holds what was copied until the interrupt");
  text.Add("\n").Write();
}

// Terminate says how many clips are written while the object lives.
class CClipsNote {
public:
  explicit CClipsNote(std::size_t planned) {
    clipsPlanned.store(static_cast<ULONG>(planned));
    clipsWritten.store(0);
    SetTerminateNote(kClipsNoteSlot, SayClipsWritten);
  }
  ~CClipsNote() { SetTerminateNote(kClipsNoteSlot, nullptr); }
  // The pieces of a stream count as planned once they are begun.
  static void Planned(std::size_t planned) { clipsPlanned.store(static_cast<ULONG>(planned)); }
  CClipsNote(const CClipsNote&) = delete;
  CClipsNote& operator=(const CClipsNote&) = delete;
};

// The options a cut list cannot take, refused before any file is looked at.
void CheckListOptions(const SRunOptions& options) {
  if (options.cutsFile.GetSize() != 0 && options.splitTime.GetSize() != 0)
    throw CCommandLineError(CString("/Cuts and /Split can not be given together"));
  if (options.ranges != 0 || options.groups != 0)
    throw CCommandLineError(CString("/Cuts and /Split take no range options and no braces"));
  if (options.switches.append != 0) throw CCommandLineError(CString("/a can not be given with /Cuts or /Split"));
  if (options.sources.GetCount() != 1) throw CCommandLineError(CString("/Cuts and /Split take exactly one source"));
  if (IsStandardStreamWord(options.target.Text()))
    throw CCommandLineError(CString("/Cuts and /Split can not write to standard output"));
  if (IsStandardStreamWord(options.cutsFile.Text()) && IsStandardStreamWord(SourceAt(options.sources, 0).name))
    throw CCommandLineError(CString("/Cuts:- and the source - can not both read standard input"));
}

// A target name: new unless /o, and then a regular file, not the source.
// Whatever stands at a name counts (a folder, a FIFO, a link that leads
// nowhere); /o replaces only a regular file, never one through a link.
void CheckTarget(const std::string& name, const char* sourceName, bool overwrite) {
  const EPathKind kind = PlatformPathKind(name.c_str(), false);
  if (kind == EPathKind::kNone) return;
  if (!overwrite) throw CString("file %s already exists", name.c_str());
  if (kind != EPathKind::kRegular) throw CString("file %s is not a regular file", name.c_str());
  CheckNotSource(sourceName, name.c_str());
}

// Every target name: not too long, and as CheckTarget says.
void CheckTargets(const std::vector<SClip>& clips, const CClipNames& names, const char* sourceName, bool overwrite) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const std::string name = names.NameOf(i + 1, clips[i].label);
    const std::size_t slash = name.rfind('/');
    if (name.size() - (slash == std::string::npos ? 0 : slash + 1) > kMaxOwnName)
      throw CString("file name too long: %s", name.c_str());
    CheckTarget(name, sourceName, overwrite);
  }
}

// The pieces of a stream have no number before it ends: every existing file
// that bears a piece's name is checked.
void CheckPieceTargets(const CClipNames& names, const char* sourceName, bool overwrite) {
  for (const std::string& name : names.ExistingNumbered()) CheckTarget(name, sourceName, overwrite);
}

void CheckFolder(const CClipNames& names) {
  const char* folder = names.Folder().c_str();
  if (!names.Folder().empty() && (TgIfPath(folder) == 0 || TgIfFile(folder) == 1))
    throw CString("folder %s not exists", folder);
}

// A list read and checked, with what every clip's target needs.
struct SCutPlan {
  SListSource from;  // the source as the list is planned against it
  std::vector<SClip> clips;
  std::optional<CSplitPieces> pieces;  // a stream's /split: its pieces one by one
  std::vector<std::string> notes;      // said once before the first clip
  std::optional<CClipNames> names;
  std::optional<CMetaPlan> meta;
  std::uint64_t totalFrames = 0;
};

// The clips a list or a split gives: read whole, or, for a stream's /split, one
// by one as the stream reaches them. A stream's list must be in rising order.
void PlanClips(const SRunOptions& options, const CWave& source, SCutPlan& plan) {
  if (options.cutsFile.GetSize() != 0) {
    plan.clips = ReadCutList(options.cutsFile.Text(), plan.from, &plan.notes);
    if (source.IsStream()) CheckRisingClips(InputName(options.cutsFile.Text()), plan.clips);
  } else if (source.IsStream()) {
    plan.pieces.emplace(options.splitTime.Text(), plan.from);
  } else {
    plan.clips = SplitPieces(options.splitTime.Text(), plan.from);
  }
}

// The fades of every clip against its target's form.
void CheckClipFades(const SRunOptions& options, const CWave& source, const CClipNames& names,
                    const std::vector<SClip>& clips) {
  const ULONG rate = source.Header().SamplesPerSec();
  const ULONG blockAlign = source.Header().BlockAlign();
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const EWavForm form = FormForPlannedSize(SWavHeader::kSize, clips[i].count * blockAlign);
    CheckFades(options, rate, form, names.NameOf(i + 1, clips[i].label).c_str());
  }
}

// Everything is read, resolved and checked before the first target is made.
void PlanCuts(const SRunOptions& options, const CWave& source, SCutPlan& plan) {
  plan.from = ListSourceOf(source);
  PlanClips(options, source, plan);
  const std::size_t digits = source.IsStream() ? kStreamClipDigits : kListClipDigits;
  const CClipNames& names = plan.names.emplace(options.target.Text(), plan.clips.size(), digits);
  CheckFolder(names);
  const SSrcOpt record = SourceAt(options.sources, 0);
  const bool overwrite = options.switches.openMode != ETargetMode::kCreate;
  if (plan.pieces)
    CheckPieceTargets(names, record.name, overwrite);
  else
    CheckTargets(plan.clips, names, record.name, overwrite);
  if (options.meta != 0) plan.meta.emplace(source);
  // A stream's pieces are all as long as the first (the last one shorter).
  CheckClipFades(options, source, names, plan.pieces ? std::vector<SClip>{plan.pieces->Piece(0)} : plan.clips);
  for (const SClip& clip : plan.clips) plan.totalFrames += clip.count;
}

// Clip i (from 0) of the plan; false past the end of a list.
bool ClipAt(const SCutPlan& plan, std::size_t i, SClip& clip) {
  if (plan.pieces) {
    clip = plan.pieces->Piece(i);
    return true;
  }
  if (i >= plan.clips.size()) return false;
  clip = plan.clips[i];
  return true;
}

// The writing of the clips, one after the other through one pair of read
// buffers and one progress line.
struct SCutRun {
  const SRunOptions& options;
  CWave& source;
  const SCutPlan& plan;
  CRunReport& report;
  SCopyProgress progress;
  SCopyBuffers buffers;
  std::size_t planned = 0;  // a stream's pieces: those begun
  ULONG written = 0;
  std::uint64_t framesWritten = 0;
};

CTargetHeader ClipHeader(const SCutRun& run, const SClip& clip) {
  CTargetHeader header(run.source.Header(), run.source.FormatChunk());
  if (run.plan.meta) {
    const SCopiedPart part{0, clip.start, clip.count, 0};
    run.plan.meta->CarryInto(header, std::span<const SCopiedPart>(&part, 1));
  }
  header.SetForm(FormForPlannedSize(header.Length(), clip.count * run.source.Header().BlockAlign()));
  return header;
}

// A line that covers the progress line it follows (a quiet run shows none).
void SayLine(const SCutRun& run, const std::string& line) {
  if (run.options.copy.quiet)
    std::printf("%s\n", line.c_str());
  else
    std::printf("\r%-*s\n", kClipLineWidth, line.c_str());
  std::fflush(stdout);
}

std::string CutAtEndLine(const SCutRun& run, std::size_t number, std::uint64_t end) {
  return "clip " + std::to_string(number) + " ends past the end of the source: cut to " +
         FramesAsTime(end, run.source.Header().SamplesPerSec());
}

// The clip's line (not in a quiet run), and that its end was cut.
void SayClip(const SCutRun& run, std::size_t number, const SClip& clip, const std::string& name) {
  const ULONG rate = run.source.Header().SamplesPerSec();
  if (!run.options.copy.quiet) {
    std::string line = "clip ";
    line.append(std::to_string(number)).append(": ").append(FramesAsTime(clip.start, rate)).append(" - ");
    line.append(FramesAsTime(clip.start + clip.count, rate)).append(" (frames ").append(std::to_string(clip.start));
    line.append(" - ").append(std::to_string(clip.start + clip.count)).append(") -> ").append(name);
    SayLine(run, line);
  }
  if (clip.cutAtEnd) std::printf("%s\n", CutAtEndLine(run, number, clip.start + clip.count).c_str());
}

// A fade longer than the clip (frames long) covers the whole clip and says so.
void FadeClip(const SCutRun& run, CWave& target, std::size_t number, std::uint64_t frames) {
  const SRunOptions& options = run.options;
  const ULONG rate = run.source.Header().SamplesPerSec();
  for (const bool rising : {true, false}) {
    const STimeValue& fade = rising ? options.fadeIn : options.fadeOut;
    if (!fade.Given()) continue;
    std::uint64_t n = FramesAt(fade.exact, rate);
    if (n > frames) {
      n = frames;
      SayLine(run, "clip " + std::to_string(number) + " is shorter than the " + (rising ? "fade-in" : "fade-out") +
                       ": faded over its " + std::to_string(n) + " frames");
    }
    if (rising)
      target.FadeIn(n, options.copy.bufferSize);
    else
      target.FadeOut(n, options.copy.bufferSize);
  }
}

// The frames the clip holds: a stream that ended inside it cuts it there, which
// a clip of a list says (a piece of /split is what is left).
std::uint64_t FramesOfClip(const SCutRun& run, std::size_t number, const SClip& clip, const CWave& target) {
  if (!run.source.IsStream()) return clip.count;
  const std::uint64_t frames = CRunReport::FramesIn(target);
  if (frames < clip.count && !target.WriteFailed() && !run.plan.pieces)
    SayLine(run, CutAtEndLine(run, number, clip.start + frames));
  return frames;
}

// Writes clip number (from 1) as a target of its own; false when a write failed
// (the clip's header is true; no clip after it is made).
bool WriteClip(SCutRun& run, std::size_t number, const SClip& clip) {
  const std::string name = run.plan.names->NameOf(number, clip.label);
  const CTargetHeader header = ClipHeader(run, clip);
  SayClip(run, number, clip, name);
  const ETargetMode mode = run.options.switches.openMode;
  CGuardedTarget target(name.c_str(), header, mode, TargetFlags(run.options));
  CWave& wave = target.Wave();
  run.report.BeginPart(ReportPartOf(name, clip.label, run.source, clip.start, 0));
  run.source.CopyPart(wave, clip.start, clip.count, run.options.copy, run.progress, &run.buffers);
  const std::uint64_t frames = FramesOfClip(run, number, clip, wave);
  FadeClip(run, wave, number, frames);
  const bool failed = wave.WriteFailed();
  // The close, the clip's row and the count of complete clips go together: an
  // interrupt finds the clip either still open or closed and counted.
  CMustComplete closing;
  run.report.EndPartFrom(wave);
  target.Close();
  if (failed) return false;
  clipsWritten.store(++run.written);
  run.framesWritten += frames;
  return true;
}

// The clips of a list from i (from 0) on, which a stream did not reach: named,
// each an error.
void SayClipsPastEnd(const SCutRun& run, std::size_t i) {
  for (; i < run.plan.clips.size(); ++i)
    ReportError("clip %lu starts past the end of %s: %s not written\n", static_cast<unsigned long>(i + 1),
                run.source.Name(), run.plan.names->NameOf(i + 1, run.plan.clips[i].label).c_str());
}

// Every clip in turn, each made once the source reaches its first frame (a
// stream's pieces until the input ends, no empty piece at its end).
void WriteClips(SCutRun& run) {
  SClip clip;
  for (std::size_t i = 0; ClipAt(run.plan, i, clip); ++i) {
    if (!run.source.ReachStart(clip.start)) return SayClipsPastEnd(run, i);
    if (run.plan.pieces) CClipsNote::Planned(run.planned = i + 1);
    if (!WriteClip(run, i + 1, clip)) return;
  }
}

}  // namespace

int RunCutList(SRunOptions& options) {
  CTrapFrame tf("RunCutList");
  CheckListOptions(options);
  CheckRunFiles(options);
  CheckReport(options);
  ApplyPriority(options);
  const SSrcOpt record = SourceAt(options.sources, 0);
  CWave source = CWave::Source(record.name, record.noReadCache != 0 ? CWave::kNoCache : 0);
  SCutPlan plan;
  PlanCuts(options, source, plan);

  if (plan.from.frames < source.FrameCount()) {
    // The list is planned against the frames the file holds: said once.
    const std::uint64_t blockAlign = source.Header().BlockAlign();
    ReportError("file %s ends early: %lu of %lu bytes of sample data are there\n", source.Name(),
                static_cast<unsigned long>(plan.from.frames * blockAlign),
                static_cast<unsigned long>(source.DataSize()));
  }
  for (const std::string& note : plan.notes) std::printf("%s\n", note.c_str());
  CRunReport report(options);
  const CClipsNote note(plan.clips.size());
  const CSignalsEndWithTargets signalsEnd;
  const ULONG blockAlign = source.Header().BlockAlign();
  // A stream's pieces go on until it ends: the progress line counts bytes.
  SCutRun run{options,
              source,
              plan,
              report,
              {plan.totalFrames * blockAlign, 0, 0.0, TgGetTime(0), !plan.pieces},
              SCopyBuffers(options.copy.bufferSize),
              plan.clips.size()};
  WriteClips(run);
  if (options.copy.quiet) return reportedErrors.load() != 0 ? 1 : 0;
  const ULONG rate = source.Header().SamplesPerSec();
  std::printf("\n%lu of %lu clips written, %lu frames, %s\n", static_cast<unsigned long>(run.written),
              static_cast<unsigned long>(run.planned), static_cast<unsigned long>(run.framesWritten),
              FramesAsTime(run.framesWritten, rate).c_str());
  std::printf("used time: %lu seconds\n", static_cast<unsigned long>(TgGetTime(run.progress.t0) / 1000));
  std::fflush(stdout);
  return reportedErrors.load() != 0 ? 1 : 0;
}
