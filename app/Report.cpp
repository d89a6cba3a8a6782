#include "app/Report.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/CommandLineError.h"
#include "app/SourceList.h"
#include "app/StandardStreams.h"
#include "lib/Mem/CString.h"
#include "lib/Thread/CMustComplete.h"
#include "platform/reason.h"
#include "wave/ErrorReport.h"
#include "wave/SafeText.h"
#include "wave/Settings.h"
#include "wave/Terminate.h"

namespace {

constexpr char kHeader[] = "target,label,source,first_frame,frames,start,end,target_frame,time_reference\n";
// Terminate's note of the report comes after the clips line of a cut list.
constexpr int kReportNoteSlot = 1;

// What the report holds while a run writes, in static storage: the interrupt
// handler reaches it. Changed only inside must-complete sections, so the
// handler never finds it half changed.
struct SReportState {
  bool open = false;
  bool toOutput = false;  // FILE "-": the rows go to a copy of standard output
  bool replace = false;
  HFILE out = 0;  // where the rows go
  PlatformPendingFile pending;
  // The part being written: its row up to first_frame and the figures behind.
  bool partOpen = false;
  std::string head;
  SReportPart part;
};
SReportState state;

// A field as RFC 4180 quotes it where it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The seconds of frame f at rate with 6 decimals: the nearest microsecond,
// halves up. Async-signal-safe.
void AddSeconds(CSafeText& text, std::uint64_t frames, ULONG rate) {
  const unsigned __int128 micro =
      (2 * static_cast<unsigned __int128>(frames) * 1000000u + rate) / (2 * static_cast<unsigned __int128>(rate));
  text.AddUnsigned(static_cast<unsigned long>(micro / 1000000u))
      .Add(".")
      .AddZeroPadded(static_cast<unsigned long>(micro % 1000000u), 6);
}

// The figures of a row from frames on: frames,start,end,target_frame,time_reference.
// Async-signal-safe.
void AddFigures(CSafeText& text, const SReportPart& part, std::uint64_t frames) {
  text.AddUnsigned(frames).Add(",");
  AddSeconds(text, part.firstFrame, part.rate);
  text.Add(",");
  AddSeconds(text, part.firstFrame + frames, part.rate);
  text.Add(",").AddUnsigned(part.targetFrame).Add(",");
  if (part.hasTimeReference) text.AddUnsigned(part.timeReference + part.firstFrame);
  text.Add("\n");
}

// Writes the open part's row. Async-signal-safe.
APIRET WriteRow(std::uint64_t frames) {
  APIRET rc = DosWrite(state.out, state.head.data(), static_cast<ULONG>(state.head.size()), nullptr);
  CSafeText figures;
  AddFigures(figures, state.part, frames);
  if (rc == NO_ERROR) rc = figures.WriteTo(state.out);
  return rc;
}

// Gives the report its name. Async-signal-safe.
APIRET Publish() {
  if (state.toOutput) return NO_ERROR;
  return PlatformPublishPendingFile(&state.pending, state.replace);
}

// "report FILE not written: rc = N (reason)", async-signal-safe.
void SayNotWritten(APIRET rc) {
  CSafeText()
      .Add("report ")
      .Add(state.pending.name)
      .Add(" not written: rc = ")
      .AddUnsigned(rc)
      .Add(" (")
      .Add(PlatformErrorReason(rc, PlatformFileErrorNumber()))
      .Add(")\n")
      .Write();
}

// Terminate's note: the part being written with the frames its target holds,
// then the report under its name.
void FinishOnInterrupt(const CWave* target) {
  if (!state.open) return;
  APIRET rc = NO_ERROR;
  if (state.partOpen) {
    const ULONG blockAlign =
        target != nullptr && target->Header().BlockAlign() != 0 ? target->Header().BlockAlign() : 1;
    const std::uint64_t held = target != nullptr ? target->DataBytesAtClose() / blockAlign : 0;
    rc = WriteRow(held > state.part.targetFrame ? held - state.part.targetFrame : 0);
  }
  if (rc == NO_ERROR) rc = Publish();
  if (rc != NO_ERROR) {
    PlatformDropPendingFile(&state.pending);
    SayNotWritten(rc);
  }
  state.open = false;
}

// b a file of the run: "-" is standard input as a source or the list,
// standard output as the target.
bool SameFile(const char* a, const char* b, bool target = false) {
  if (IsStandardStreamWord(b)) return target ? IsStandardOutputFile(a) : IsStandardInputFile(a);
  if (std::strcmp(a, b) == 0) return true;
  PlatformFileId idA{};
  PlatformFileId idB{};
  return PlatformQueryPathId(a, &idA) == NO_ERROR && PlatformQueryPathId(b, &idB) == NO_ERROR && idA == idB;
}

// The first line of a file, at most the header's length and one byte more.
std::string FirstLineOf(const char* name) {
  HFILE handle = 0;
  ULONG action = 0;
  if (DosOpen(name, &handle, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY,
              nullptr) != NO_ERROR)
    return {};
  char line[sizeof kHeader + 1] = {};
  ULONG got = 0;
  DosRead(handle, line, sizeof line - 1, &got);
  DosClose(handle);
  return std::string(line, got);
}

// The old report's bytes into the new one (/a).
APIRET CopyOldRows(const char* name, HFILE to) {
  HFILE from = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(name, &from, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
  char buffer[65536];
  for (ULONG got = sizeof buffer; rc == NO_ERROR && got == sizeof buffer;) {
    rc = DosRead(from, buffer, sizeof buffer, &got);
    if (rc == NO_ERROR && got != 0) rc = DosWrite(to, buffer, got, nullptr);
  }
  if (from != 0) DosClose(from);
  return rc;
}

}  // namespace

SReportPart ReportPartOf(std::string target, std::string label, const CWave& source, std::uint64_t firstFrame,
                         std::uint64_t targetFrame) {
  // The report names standard input as the command line does.
  SReportPart part{
      std::move(target), std::move(label), source.ReadsStandardInput() ? kStandardStreamWord : source.Name(),
      firstFrame,        targetFrame,      source.Header().SamplesPerSec()};
  part.hasTimeReference = source.TimeReference(&part.timeReference);
  return part;
}

void CheckReport(const SRunOptions& options) {
  if (options.reportFile.GetSize() == 0) return;
  const char* name = options.reportFile.Text();
  if (IsStandardStreamWord(name)) {
    if (IsStandardStreamWord(options.target.Text()))
      throw CCommandLineError(CString("/report:- can not be given with the target -"));
    return;
  }
  for (ULONG i = 0; i < options.sources.GetCount(); ++i)
    if (SameFile(name, SourceAt(options.sources, i).name)) throw CString("report %s is a file of the run itself", name);
  if ((options.target.GetSize() != 0 && SameFile(name, options.target.Text(), true)) ||
      (options.cutsFile.GetSize() != 0 && SameFile(name, options.cutsFile.Text())))
    throw CString("report %s is a file of the run itself", name);
  const EPathKind kind = PlatformPathKind(name, true);
  if (kind == EPathKind::kNone) return;
  if (options.switches.overwrite == 0 && options.switches.append == 0) throw CString("report %s already exists", name);
  if (kind != EPathKind::kRegular) throw CString("report %s is not a regular file", name);
  if (options.switches.append != 0 && FirstLineOf(name).rfind(kHeader, 0) != 0)
    throw CString("report %s does not begin with the report's header: can not append to it", name);
}

CRunReport::CRunReport(const SRunOptions& options) {
  if (options.reportFile.GetSize() == 0) return;
  const char* name = options.reportFile.Text();
  CMustComplete section;
  state = SReportState{};
  APIRET rc = NO_ERROR;
  bool header = true;
  if (std::strcmp(name, "-") == 0) {
    state.toOutput = true;
    rc = PlatformTakeStandardStream(1, true, &state.out);
  } else {
    state.replace = PlatformPathKind(name, true) != EPathKind::kNone;
    rc = PlatformBeginPendingFile(name, &state.pending);
    state.out = state.pending.handle;
    // Appended to: the old report's rows first, its header among them.
    if (rc == NO_ERROR && state.replace && options.switches.append != 0) {
      rc = CopyOldRows(name, state.out);
      header = false;
    }
  }
  if (rc == NO_ERROR && header) rc = DosWrite(state.out, kHeader, sizeof kHeader - 1, nullptr);
  if (rc != NO_ERROR) {
    const int why = PlatformFileErrorNumber();
    PlatformDropPendingFile(&state.pending);
    throw CString("report %s not written: rc = %lu (%s)", name, static_cast<unsigned long>(rc),
                  PlatformErrorReason(rc, why));
  }
  std::strncpy(state.pending.name, name, sizeof state.pending.name - 1);
  state.open = true;
  m_active = true;
  SetTerminateNote(kReportNoteSlot, FinishOnInterrupt);
}

CRunReport::~CRunReport() { Finish(); }

std::uint64_t CRunReport::FramesIn(const CWave& target) {
  const ULONG blockAlign = target.Header().BlockAlign() != 0 ? target.Header().BlockAlign() : 1;
  return target.End() > target.DataOffset() ? (target.End() - target.DataOffset()) / blockAlign : 0;
}

void CRunReport::BeginPart(const SReportPart& part) {
  if (!m_active) return;
  std::string head = CsvField(part.target);
  head.append(",").append(CsvField(part.label)).append(",").append(CsvField(part.source)).append(",");
  head.append(std::to_string(part.firstFrame)).append(",");
  CMustComplete section;
  state.head = std::move(head);
  state.part = part;
  state.partOpen = true;
}

void CRunReport::EndPart(std::uint64_t frames) {
  if (!m_active || !state.partOpen) return;
  CMustComplete section;
  const APIRET rc = WriteRow(frames);
  state.partOpen = false;
  if (rc != NO_ERROR) {
    SayNotWritten(rc);
    reportedErrors.fetch_add(1);
    PlatformDropPendingFile(&state.pending);
    state.open = false;
    m_active = false;
  }
}

void CRunReport::EndPartFrom(const CWave& target) {
  if (!m_active || !state.partOpen) return;
  const std::uint64_t held = FramesIn(target);
  EndPart(held > state.part.targetFrame ? held - state.part.targetFrame : 0);
}

void CRunReport::Finish() {
  if (!m_active) return;
  m_active = false;
  SetTerminateNote(kReportNoteSlot, nullptr);
  CMustComplete section;
  APIRET rc = NO_ERROR;
  if (state.partOpen) rc = WriteRow(0);
  state.partOpen = false;
  if (rc == NO_ERROR) rc = Publish();
  if (rc != NO_ERROR) {
    PlatformDropPendingFile(&state.pending);
    std::fflush(stdout);
    SayNotWritten(rc);
    reportedErrors.fetch_add(1);
  }
  if (state.toOutput && state.out != 0) DosClose(state.out);
  state.open = false;
}
