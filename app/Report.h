// /REPORT:FILE: a CSV file (RFC 4180, lines ending in LF) of what a run wrote,
// one row per source part:
//   target,label,source,first_frame,frames,start,end,target_frame,time_reference
// first_frame and frames are the part's range in the source, start and end the
// same in seconds with 6 decimals (the nearest microsecond, halves up),
// target_frame where the part begins in its target, time_reference the source's
// bext time reference plus first_frame (empty without bext).
//
// The report is written when the run ends, however it ends: complete, after a
// write error, after an error message, or interrupted (Terminate writes the part
// being copied with the frames its target holds, async-signal-safe). Its rows
// go to a file that takes FILE's name only once complete (FILE's old rows first
// with /a), so a reader never sees half a report and SIGKILL leaves none; FILE
// "-" is standard output. A report that cannot be written says "report FILE not
// written: rc = N (reason)" and makes the status 1.
#pragma once

#include <cstdint>
#include <string>

#include "app/RunOptions.h"
#include "platform/file.h"
#include "wave/CWave.h"

// The checks of /REPORT before anything is written, thrown as CString: an
// existing FILE without /o or /a ("report %s already exists"), with /a one whose
// first line is not the header ("report %s does not begin with the report's
// header: can not append to it"), FILE the same as a source, the target or the
// list ("report %s is a file of the run itself"; "-" there being standard input
// or output), and FILE "-" with the target "-" ("/report:- can not be given
// with the target -", a refusal of the command line). Nothing without /REPORT.
void CheckReport(const SRunOptions& options);

// One source part: where it comes from and lands.
struct SReportPart {
  std::string target;  // as the messages name it
  std::string label;
  std::string source;
  std::uint64_t firstFrame = 0;
  std::uint64_t targetFrame = 0;  // frames the target holds before the part
  ULONG rate = 1;
  bool hasTimeReference = false;
  std::uint64_t timeReference = 0;  // the source's own
};

// The part of source from firstFrame that lands at targetFrame of target, with
// the source's time reference where it has one.
SReportPart ReportPartOf(std::string target, std::string label, const CWave& source, std::uint64_t firstFrame,
                         std::uint64_t targetFrame);

class CRunReport {
public:
  // Begins the report of a run with /REPORT (the checks made), or nothing;
  // throws "report %s not written: ..." when its file cannot be begun.
  explicit CRunReport(const SRunOptions& options);
  // Publishes what it holds when the run ends by an error.
  ~CRunReport();
  CRunReport(const CRunReport&) = delete;
  CRunReport& operator=(const CRunReport&) = delete;

  // A part begins; until it ends, the interrupt handler counts its frames from
  // the target it closes.
  void BeginPart(const SReportPart& part);
  // The part holds frames (its target's frames past targetFrame).
  void EndPart(std::uint64_t frames);
  // The same counted from the target.
  void EndPartFrom(const CWave& target);

  // Writes the report; a failure is printed and counted.
  void Finish();

  // The frames a target holds behind its sample start.
  static std::uint64_t FramesIn(const CWave& target);

private:
  bool m_active = false;
};
