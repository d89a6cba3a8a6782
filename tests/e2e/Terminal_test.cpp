// End-to-end: the usage prompts on a terminal (a pseudo-terminal made by
// script(1)): keys are read without echo, and the terminal's settings are the
// same afterwards, also when Ctrl-C ends the program at a prompt.
#include "support/Klipster.h"

using namespace ktest;

namespace {

class TerminalPrompts : public ::testing::Test {
protected:
  void SetUp() override {
    if (dir.Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is not installed";
  }

  // Runs "klipster /?" on a pseudo-terminal; each key is typed once the output
  // shows the text before it. The shell around it ignores SIGINT so that it can
  // record the status and the settings afterwards (klipster sets its own handler).
  RunResult Type(const std::vector<std::pair<std::string, std::string>>& waitAndKey) {
    std::string feeder = "(";
    for (const auto& [text, key] : waitAndKey) {
      feeder += "i=0; while [ $i -lt 600 ] && ! grep -q " + ShellQuote(text) +
                " out.txt 2>/dev/null; do sleep 0.05; i=$((i+1)); done; sleep 0.3; printf " + ShellQuote(key) + "; ";
    }
    feeder += "sleep 1)";
    const std::string inner = "trap '' INT; stty -g >before.txt; " + ShellQuote(KLIPSTER_BIN) +
                              " /?; echo $? >status.txt; stty -g >after.txt";
    dir.Shell(feeder + " | script -qfec " + ShellQuote(inner) + " /dev/null >out.txt 2>&1");
    RunResult r;
    r.out = ReadText(dir / "out.txt");
    const std::string status = ReadText(dir / "status.txt");
    r.status = status.empty() ? -1 : std::stoi(status);
    return r;
  }

  void ExpectSettingsRestored() {
    const std::string before = ReadText(dir / "before.txt");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadText(dir / "after.txt"), before);
  }

  TempDir dir;
};

TEST_F(TerminalPrompts, KeysAreNotEchoedAndTheSettingsComeBack) {
  const RunResult r = Type({{"view options", "xy"}, {"more options", "n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  // The answer keys do not show: the second screen follows the prompt directly.
  EXPECT_NE(r.out.find("view options? (y/n)\r\nSource file options:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("more options? (y/n)\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("target options"), std::string::npos) << r.out;
  ExpectSettingsRestored();
}

TEST_F(TerminalPrompts, CtrlDIsTheEndOfInput) {
  const RunResult r = Type({{"view options", "\004"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Source file options"), std::string::npos) << r.out;
  ExpectSettingsRestored();
}

TEST_F(TerminalPrompts, CtrlCAtAPromptRestoresTheSettings) {
  const RunResult r = Type({{"view options", "y"}, {"more options", "\003"}});
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_EQ(r.out.find("target options"), std::string::npos) << r.out;
  ExpectSettingsRestored();
}

}  // namespace
