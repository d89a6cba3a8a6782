/*
 * Single steps of a run: setting the priority, choosing the target's flags and WAV form, and
 * checking fades and start frames. The functions keep no state between calls. A start or size out
 * of bounds is thrown as CString, while a refused priority is only printed and the run goes on.
 */
#include "app/RunSteps.h"

#include <algorithm>
#include <cstdio>

#include "platform/priority.h"

void ApplyPriority(const SRunOptions& options) {
  if (options.priorityGiven == 0 || options.priority.priorityClass == 0) return;
  int nice = 0;
  if (PlatformSetPriority(options.priority.priorityClass, options.priority.delta, &nice) != NO_ERROR)
    std::printf("priority %lu.%lu (nice %d) not permitted, priority unchanged\n",
                static_cast<unsigned long>(options.priority.priorityClass),
                static_cast<unsigned long>(options.priority.delta), nice);
}

ULONG TargetFlags(const SRunOptions& options) {
  return (options.switches.noWriteCache != 0 || options.switches.writeThrough != 0) ? CWave::kNoCache : 0;
}

void CheckFades(const SRunOptions& options, ULONG rate, EWavForm targetForm, const char* targetName) {
  // The call is made for what it refuses; its result is dropped.
  for (const STimeValue& fade : {options.fadeIn, options.fadeOut})
    if (fade.Given()) FramesOfTime(rate, fade, HasDs64(targetForm), targetName);
}

namespace {

[[noreturn]] void RefuseStart(std::uint64_t start, const CWave& source, std::uint64_t frames) {
  throw CString("start out of range: frame %lu of file %s, which holds %lu frames", static_cast<unsigned long>(start),
                source.Name(), static_cast<unsigned long>(frames));
}

}  // namespace

void CheckStart(std::uint64_t start, const CWave& source) {
  // The product is made in 128 bits, so a huge start can't wrap to a small offset. With 4000 data
  // bytes and 4 per frame, start 999 passes and 1000 is refused; empty data refuses even 0.
  if (static_cast<unsigned __int128>(start) * source.Header().BlockAlign() >= source.DataSize())
    RefuseStart(start, source, source.FrameCount());
}

void ReachStreamStart(std::uint64_t start, CWave& source) {
  if (!source.ReachStart(start)) RefuseStart(start, source, source.FramesDelivered());
}

std::uint64_t FramesCopied(std::uint64_t start, std::uint64_t count, const CWave& source) {
  // A start at or past the end leaves 0 frames instead of wrapping.
  const std::uint64_t left = source.FrameCount() > start ? source.FrameCount() - start : 0;
  return std::min(count, left);
}

EWavForm FormForPlannedSize(std::uint64_t headerLength, std::uint64_t bytes) {
  // A file of exactly kMaxRiffFileBytes stays RIFF.
  return headerLength + bytes > kMaxRiffFileBytes ? EWavForm::kRf64 : EWavForm::kRiff;
}

EWavForm FormOfAppended(const CWave& existing, std::uint64_t bytes) {
  if (existing.ReadPast4GiB()) throw CString("file %s is past 4 GiB but not RF64: write a new target", existing.Name());
  // A form with ds64 skips this limit; any other must still fit with the new bytes added, since
  // the existing form is kept.
  if (!HasDs64(existing.Form()) && existing.FileEnd() + bytes > kMaxRiffFileBytes)
    throw CString("file %s would pass 4 GiB; only an RF64 file can grow past it: write a new target", existing.Name());
  return existing.Form();
}
