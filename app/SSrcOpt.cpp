#include "app/SSrcOpt.h"

#include "app/CommandLineError.h"
#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"

namespace {

// The frame numbers a RIFF source takes stay below the "not given" value of its
// 32-bit figures; an RF64 file's below 2^63.
constexpr double kRiffFrameLimit = 4294967295.0;
constexpr double kWideFrameLimit = 9223372036854775808.0;

// A sample or byte value that a RIFF source cannot take is refused as the
// number it is.
void CheckRiffValue(std::uint64_t value) {
  if (value != kNotGiven && value > kMaxRiffValue)
    throw CCommandLineError(CString("invalid number \"%lu\"", static_cast<unsigned long>(value)));
}

}  // namespace

SSrcOpt::SSrcOpt() { Reset(); }

void SSrcOpt::Reset() {
  for (char& c : name) c = '\0';
  startTime = endTime = countTime = kTimeNotGiven;
  startSample = startByte = endSample = endByte = countSample = countByte = kNotGiven;
  noReadCache = 0;
}

std::uint64_t FramesOfTime(ULONG rate, double seconds, bool wide, const char* name) {
  const double frames = static_cast<double>(rate) * seconds;
  if (!(frames < (wide ? kWideFrameLimit : kRiffFrameLimit)))
    throw CString("time %.3f seconds out of range in file %s", seconds, name);
  return static_cast<std::uint64_t>(frames);
}

std::uint64_t TimeToFrames(const CWave& wave, double seconds) {
  FramesOfTime(wave.Header().SamplesPerSec(), seconds, HasDs64(wave.Form()), wave.Name());
  return wave.T2S(seconds);
}

void SSrcOpt::Calc(const CWave& source) {
  CTrapFrame tf("SSrcOpt::Calc");
  if (!HasDs64(source.Form())) {
    for (std::uint64_t value : {startSample, startByte, endSample, endByte, countSample, countByte})
      CheckRiffValue(value);
  }
  if (startByte != kNotGiven) startSample = source.B2S(startByte);
  if (endByte != kNotGiven) endSample = source.B2S(endByte);
  if (countByte != kNotGiven) countSample = source.B2S(countByte);
  if (startTime >= 0.0) startSample = TimeToFrames(source, startTime);
  if (endTime >= 0.0) endSample = TimeToFrames(source, endTime);
  if (countTime >= 0.0) countSample = TimeToFrames(source, countTime);
  if (startSample == kNotGiven) startSample = 0;
  if (endSample != kNotGiven && countSample == kNotGiven) {
    // An end before the start would wrap to a huge count and copy the rest of the file.
    if (endSample < startSample)
      throw CString("end %lu lies before start %lu in file %s", static_cast<unsigned long>(endSample),
                    static_cast<unsigned long>(startSample), source.Name());
    countSample = endSample - startSample;
  }
}
