// The interrupt handler: a signal during a copy leaves a target whose header
// matches its data and ends the process with 128 + the signal number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/exceptions.h"
#include "wave/CWave.h"
#include "wave/Settings.h"
#include "wave/Terminate.h"
#include "wave/WavFiles.h"

namespace {

using namespace wavtest;

class TerminateTest : public TempDirTest {
protected:
  // In the child: a target that received 1003 bytes (a part of a frame at the
  // end), then the signal.
  [[noreturn]] void InterruptAfterWriting(int signalNumber) {
    static std::optional<CWave> source, target;
    source.emplace(SOpenSource{Path("in.wav").c_str()});
    target.emplace(SOpenTarget{Path("out.wav").c_str(), CTargetHeader(source->Header()), ETargetMode::kCreate});
    const Bytes data = Pattern(1003);
    target->Write(data.data(), 1003);
    currentTarget = &*target;
    PlatformInstallDispatcher();
    PlatformSetProgramSignalHandler(signalNumber, Terminate);
    PlatformRaiseSignal(signalNumber);
    std::abort();  // not reached
  }
};

TEST_F(TerminateTest, SignalsCloseTheTargetWithItsRealSizes) {
  WriteFile(Path("in.wav"), Canonical(Format{}, Pattern(4000)));
  for (const int signalNumber : {PLATFORM_SIGINT, PLATFORM_SIGTERM, PLATFORM_SIGHUP}) {
    std::filesystem::remove(Path("out.wav"));
    EXPECT_EXIT(InterruptAfterWriting(signalNumber), testing::ExitedWithCode(128 + signalNumber), "");
    const Bytes target = ReadFile(Path("out.wav"));
    ASSERT_EQ(target.size(), 1044u);  // cut to whole frames
    EXPECT_EQ(Get32(target, 40), 1000u);
    EXPECT_EQ(Get32(target, 4), 1036u);
  }
}

}  // namespace
