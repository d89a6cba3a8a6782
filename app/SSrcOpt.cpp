#include "app/SSrcOpt.h"

#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"

SSrcOpt::SSrcOpt() { Reset(); }

void SSrcOpt::Reset() {
  for (char& c : name) c = '\0';
  startTime = endTime = countTime = kTimeNotGiven;
  startSample = startByte = endSample = endByte = countSample = countByte = kNotGiven;
  noReadCache = 0;
}

ULONG TimeToFrames(const CWave& wave, double seconds) {
  const double frames = static_cast<double>(wave.Header().SamplesPerSec()) * seconds;
  if (!(frames < static_cast<double>(kNotGiven)))
    throw CString("time %.3f seconds out of range in file %s", seconds, wave.Name());
  return wave.T2S(seconds);
}

void SSrcOpt::Calc(const CWave& source) {
  CTrapFrame tf("SSrcOpt::Calc");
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
