// The steps a copy and a cut list share: the checks made before a target is
// touched, the planned form of a target, the interrupt handler's references and
// its installation, and the end of signal handling once the last target is
// closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/RunOptions.h"
#include "app/SSrcOpt.h"
#include "platform/types.h"
#include "wave/CWave.h"
#include "wave/WavForm.h"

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

// Once the last target is closed the interrupt handler has nothing left to do:
// from then on the asynchronous signals are blocked (on the way out, errors
// included), so that a late one cannot land in exit-time code (a sanitizer's leak
// check, the exit handlers) and the run ends with its own status.
class CSignalsEndWithTargets {
public:
  CSignalsEndWithTargets() = default;
  ~CSignalsEndWithTargets();
  CSignalsEndWithTargets(const CSignalsEndWithTargets&) = delete;
  CSignalsEndWithTargets& operator=(const CSignalsEndWithTargets&) = delete;
};

// Terminate for Ctrl-C, SIGTERM and SIGHUP.
void InstallTerminate();

// Sets the priority /PR asks for, saying so when the system does not permit it.
void ApplyPriority(const SRunOptions& options);

// The target's open flags: no cache for /NOWC and /WTHROUGH.
ULONG TargetFlags(const SRunOptions& options);

// A fade time whose frame count would not fit a target of that form is refused
// ("time %.3f seconds out of range in file %s", naming the target); the rate is
// the first source's, whose format the target has. kTimeNotGiven passes.
void CheckFadeTime(double seconds, ULONG rate, EWavForm targetForm, const char* targetName);

// A start at or past the end of its source's data: "start out of range: frame
// %lu of file %s, which holds %lu frames".
void CheckStart(std::uint64_t start, const CWave& source);

// The frames a copy of count frames from start takes: count cut to the end of the
// source, as the copy cuts it (kNotGiven: to the end).
std::uint64_t FramesCopied(std::uint64_t start, std::uint64_t count, const CWave& source);

// The form of a new or replaced target: RF64 from the start when its planned size
// (header and bytes of sample data) passes 4 GiB - 1, else RIFF.
EWavForm FormForPlannedSize(std::uint64_t headerLength, std::uint64_t bytes);

// The form a target will have: an existing target that is appended to keeps its
// own (and a RIFF one must not pass 4 GiB, since its header cannot grow in front
// of its data: refused naming it); a new or replaced one as FormForPlannedSize.
EWavForm PlanTargetForm(const char* targetName, ULONG openMode, std::uint64_t headerLength, std::uint64_t bytes);
