#include "app/CutFlow.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Checks.h"
#include "app/ClipNames.h"
#include "app/CommandLineError.h"
#include "app/CutList.h"
#include "app/RunSteps.h"
#include "app/SourceFile.h"
#include "app/SourceList.h"
#include "lib/GetTime/TgGetTime.h"
#include "lib/IfPath/TgIfPath.h"
#include "lib/Thread/CMustComplete.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CopyRun.h"
#include "wave/MetaChunks.h"
#include "wave/Settings.h"

namespace {

// The longest name of a file in a folder.
constexpr std::size_t kMaxOwnName = 255;
// The clip lines are padded so that they cover the progress line they follow.
constexpr int kClipLineWidth = 64;

// The options a cut list cannot take, refused before any file is looked at.
void CheckListOptions(const SRunOptions& options) {
  if (options.cutsFile.GetSize() != 0 && options.splitTime.GetSize() != 0)
    throw CCommandLineError(CString("/Cuts and /Split can not be given together"));
  if (options.ranges != 0 || options.groups != 0)
    throw CCommandLineError(CString("/Cuts and /Split take no range options and no braces"));
  if (options.switches.append != 0) throw CCommandLineError(CString("/a can not be given with /Cuts or /Split"));
  if (options.sources.GetCount() != 1) throw CCommandLineError(CString("/Cuts and /Split take exactly one source"));
}

std::string TimeText(std::uint64_t frames, ULONG rate) {
  char text[32];
  FormatTime(text, static_cast<double>(frames) / rate);
  return text;
}

// Every target name: not too long, not the source, and new unless /o.
void CheckTargets(const std::vector<SClip>& clips, const CClipNames& names, const char* sourceName, bool overwrite) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const std::string name = names.NameOf(i + 1, clips[i].label);
    const std::size_t slash = name.rfind('/');
    if (name.size() - (slash == std::string::npos ? 0 : slash + 1) > kMaxOwnName)
      throw CString("file name too long: %s", name.c_str());
    // Only a name that exists can be the source.
    if (TgIfPath(name.c_str()) == 1) {
      if (!overwrite) throw CString("file %s already exists", name.c_str());
      CheckNotSource(sourceName, name.c_str());
    }
  }
}

}  // namespace

int RunCutList(SRunOptions& options) {
  CTrapFrame tf("RunCutList");
  CheckListOptions(options);
  const SSrcOpt record = SourceAt(options.sources, 0);
  if (TgIfFile(record.name) == 0) throw CString("file %s not exists", record.name);
  if (options.target.GetSize() == 0) throw CCommandLineError(CString("no target file specified"));
  if (options.switches.openMode != 0 && options.switches.append != 0)
    throw CCommandLineError(CString("either /a OR /o allowed, not both"));
  ApplyPriority(options);
  bufferSize = options.bufferSize;
  asyncCopy = options.asyncCopy;

  // Everything is read, resolved and checked before the first target is made.
  CWave source = OpenSourceFile(record.name, record.noReadCache);
  const std::vector<SClip> clips = options.cutsFile.GetSize() != 0 ? ReadCutList(options.cutsFile.Text(), source)
                                                                   : SplitPieces(options.splitTime.Text(), source);
  const CClipNames names(options.target.Text(), clips.size());
  if (!names.Folder().empty() && (TgIfPath(names.Folder().c_str()) == 0 || TgIfFile(names.Folder().c_str()) == 1))
    throw CString("folder %s not exists", names.Folder().c_str());
  const bool overwrite = options.switches.openMode != 0;
  CheckTargets(clips, names, record.name, overwrite);
  std::optional<CMetaPlan> meta;
  if (options.meta != 0) meta.emplace(source);
  const ULONG rate = source.Header().SamplesPerSec();
  const ULONG blockAlign = source.Header().BlockAlign();
  std::uint64_t totalFrames = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const SClip& clip = clips[i];
    const EWavForm form = FormForPlannedSize(SWavHeader::kSize, clip.count * blockAlign);
    CheckFadeTime(options.fadeIn, rate, form, names.NameOf(i + 1, clip.label).c_str());
    CheckFadeTime(options.fadeOut, rate, form, names.NameOf(i + 1, clip.label).c_str());
    totalFrames += clip.count;
  }

  const CSignalsEndWithTargets signalsEnd;
  SCopyProgress progress{totalFrames * blockAlign, 0, 0.0, TgGetTime(0)};
  // One pair of read buffers for the whole list.
  SCopyBuffers buffers;
  clipsPlanned.store(static_cast<ULONG>(clips.size()));
  clipsWritten.store(0);
  ULONG written = 0;
  std::uint64_t framesWritten = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const SClip& clip = clips[i];
    const std::string name = names.NameOf(i + 1, clip.label);
    CTargetHeader header(source.Header(), EWavForm::kRiff);
    if (meta) {
      const SCopiedPart part{0, clip.start, clip.count, 0};
      meta->CarryInto(header, std::span<const SCopiedPart>(&part, 1));
    }
    header.SetForm(FormForPlannedSize(header.Length(), clip.count * blockAlign));
    std::printf("\r%-*s\n", kClipLineWidth,
                ("clip " + std::to_string(i + 1) + ": " + TimeText(clip.start, rate) + " - " +
                 TimeText(clip.start + clip.count, rate) + " (frames " + std::to_string(clip.start) + " - " +
                 std::to_string(clip.start + clip.count) + ") -> " + name)
                    .c_str());
    std::fflush(stdout);
    bool failed = false;
    {
      // As for one copy: the target is made, known to the interrupt handler and
      // the handler installed in one must-complete section.
      CMustComplete opening;
      CWave target(name.c_str(), header, overwrite ? CWave::kOverwrite : CWave::kCreate, TargetFlags(options));
      CHandlerReference targetReference(currentTarget, target);
      if (i == 0) InstallTerminate();
      opening.Leave();
      source.CopyPart(target, clip.start, clip.count, progress, &buffers);
      // A fade that does not fit the clip says so on a line of its own.
      for (const double fade : {options.fadeIn, options.fadeOut})
        if (fade != kTimeNotGiven && target.T2S(fade) > clip.count) std::printf("\n");
      if (options.fadeIn != kTimeNotGiven) target.FadeIn(target.T2S(options.fadeIn));
      if (options.fadeOut != kTimeNotGiven) target.FadeOut(target.T2S(options.fadeOut));
      failed = target.WriteFailed();
      // The close and the count of complete clips go together: an interrupt
      // finds the clip either still open or closed and counted.
      CMustComplete closing;
      target.Close();
      currentTarget.store(nullptr);
      if (!failed) {
        clipsWritten.store(++written);
        framesWritten += clip.count;
      }
    }
    if (failed) break;  // the clip's header is true; none after it is made
  }
  std::printf("\n%lu of %lu clips written, %lu frames, %s\n", static_cast<unsigned long>(written),
              static_cast<unsigned long>(clips.size()), static_cast<unsigned long>(framesWritten),
              TimeText(framesWritten, rate).c_str());
  std::printf("used time: %lu seconds\n", static_cast<unsigned long>(TgGetTime(progress.t0) / 1000));
  std::fflush(stdout);
  return reportedErrors.load() != 0 ? 1 : 0;
}
