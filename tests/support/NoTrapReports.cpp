// Unit tests fault and raise exceptions on purpose under the library's registered
// functions, some several times in one test. Each time the innermost record would
// write a trap report next to the test program, and a second one on the same
// thread in a later second would end the test with exit status 3. So every test
// program runs under the name "/dev/null/<its name>": no report file can be made
// there, and each exception is passed on as when no place takes the file. The
// tests of the report run a program of their own (trap_subject) and klipster, or
// set a command line of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

class CNoTrapReports : public testing::Environment {
public:
  void SetUp() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    m_raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < m_raw.size(); at += std::strlen(m_raw.data() + at) + 1) {
      m_argv.push_back(m_raw.data() + at);
    }
    if (m_argv.empty()) return;
    const std::string program = m_argv[0];
    m_name = "/dev/null/" + program.substr(program.rfind('/') + 1);
    m_argv[0] = m_name.c_str();
    PlatformSetCommandLine(static_cast<int>(m_argv.size()), m_argv.data());
  }

private:
  std::vector<char> m_raw;
  std::vector<const char*> m_argv;
  std::string m_name;
};

testing::Environment* const noTrapReports = testing::AddGlobalTestEnvironment(new CNoTrapReports);

}  // namespace
