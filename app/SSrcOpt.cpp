/*
 * Keeps one source's range options and later resolves them to a start and a count in frames. Reset
 * marks each value as not given, SetTime and SetNumber store what was typed, and Calc reads those
 * marks to decide which figures win. Calc has to wait for the opened source, since bytes go
 * through its B2S and times through its sample rate.
 */
#include "app/SSrcOpt.h"

#include <algorithm>
#include <cstring>

#include "app/CommandLineError.h"
#include "app/ValueText.h"
#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"
#include "wave/CWave.h"

namespace {

// The frame numbers a RIFF source takes stay below the "not given" value of its
// 32-bit figures; an RF64 file's below 2^63.
constexpr std::uint64_t kRiffFrameLimit = 4294967295u;
constexpr std::uint64_t kWideFrameLimit = std::uint64_t{1} << 63;

}  // namespace

SSrcOpt::SSrcOpt() { Reset(); }

void SSrcOpt::Reset() {
  std::memset(name, 0, sizeof name);
  std::memset(typedNumbers, 0, sizeof typedNumbers);
  noReadCache = 0;
  startExact = endExact = countExact = SExactTime{};
  startTime = endTime = countTime = kTimeNotGiven;
  startSample = startByte = endSample = endByte = countSample = countByte = kNotGiven;
}

void SSrcOpt::SetTime(double& field, SExactTime& exact, const STimeValue& value) {
  field = value.seconds;
  exact = value.exact;
}

// The table follows the order of ENumberField, as the one in Calc does; if they differed, a
// refusal would quote another option's text.
void SSrcOpt::SetNumber(ENumberField field, std::uint64_t value, std::string_view typed) {
  std::uint64_t* const fields[kNumberFields] = {&startSample, &startByte,   &endSample,
                                                &endByte,     &countSample, &countByte};
  const auto at = static_cast<std::size_t>(field);
  *fields[at] = value;
  char* text = typedNumbers[at];
  // Keeps at most 81 bytes, one more than a message quotes, so that QuoteValue still sees a longer
  // text and adds its dots.
  const std::size_t n = std::min(typed.size(), kTypedNumberSize - 1);
  std::memcpy(text, typed.data(), n);
  text[n] = '\0';
}

std::uint64_t FramesOfTime(ULONG rate, const STimeValue& time, bool wide, const char* name) {
  const std::uint64_t frames = FramesAt(time.exact, rate);
  // At 44100 frames per second a RIFF source takes 97391 s (frame 4294943100) but not 97392 s
  // (frame 4294987200).
  if (frames >= (wide ? kWideFrameLimit : kRiffFrameLimit))
    throw CString("time %.3f seconds out of range in file %s", time.seconds, name);
  return frames;
}

std::uint64_t TimeToFrames(const CWave& wave, const STimeValue& time) {
  return FramesOfTime(wave.Header().SamplesPerSec(), time, wave.WideFigures(), wave.Name());
}

void SSrcOpt::Calc(const CWave& source) {
  CTrapFrame tf("SSrcOpt::Calc");
  if (!source.WideFigures()) {
    // A value that a RIFF source cannot take is refused as it was typed.
    const std::uint64_t values[kNumberFields] = {startSample, startByte, endSample, endByte, countSample, countByte};
    for (std::size_t i = 0; i < kNumberFields; ++i)
      if (values[i] != kNotGiven && values[i] > kMaxRiffValue)
        throw CCommandLineError(CString("invalid number \"%s\"", QuoteValue(typedNumbers[i]).c_str()));
  }
  // The later assignment wins: /ss:10 with /st:2 at 44100 frames per second ends as startSample
  // 88200.
  if (startByte != kNotGiven) startSample = source.B2S(startByte);
  if (endByte != kNotGiven) endSample = source.B2S(endByte);
  if (countByte != kNotGiven) countSample = source.B2S(countByte);
  if (startTime >= 0.0) startSample = TimeToFrames(source, STimeValue{startTime, startExact});
  if (endTime >= 0.0) endSample = TimeToFrames(source, STimeValue{endTime, endExact});
  if (countTime >= 0.0) countSample = TimeToFrames(source, STimeValue{countTime, countExact});
  if (startSample == kNotGiven) startSample = 0;
  // With neither end nor count, countSample stays kNotGiven. Start 100 and end 250 give 150
  // frames, the end frame itself left out.
  if (endSample != kNotGiven && countSample == kNotGiven) {
    // An end before the start would wrap to a huge count and copy the rest of the file.
    if (endSample < startSample)
      throw CString("end %lu lies before start %lu in file %s", static_cast<unsigned long>(endSample),
                    static_cast<unsigned long>(startSample), source.Name());
    countSample = endSample - startSample;
  }
}
