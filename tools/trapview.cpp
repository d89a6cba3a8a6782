// trapview: prints a trap report file (DDhhmmss.EXC) as a person reads it.
//
//   trapview FILE.EXC
//   trapview -h | --help
//   trapview --version
//
// Exit status 0 when the report, the help or the version was printed; 1 when the
// file cannot be read, is empty, is not a report or is cut short (a message on
// standard error says which); 2 for a wrong command line. Any argument but the
// three options names a file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/Trap/TrapReportReader.h"

#ifndef KLIPSTER_VERSION
#error "KLIPSTER_VERSION comes from the project version of the build"
#endif

namespace {

const char kUsageLine[] = "usage: trapview FILE.EXC\n";

const char kHelp[] =
    "Prints a trap report file as a person reads it: the time it was written, the\n"
    "command line, the exception, the registered functions, the registers, the\n"
    "module that holds EIP with the addr2line line that names the source line, the\n"
    "system values and the memory dumps.\n"
    "  -h, --help  this text\n"
    "  --version   the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs(kUsageLine, stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsageLine, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("trapview " KLIPSTER_VERSION "\n", stdout);
    return 0;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "trapview: can not open %s\n", argv[1]);
    return 1;
  }
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    std::fprintf(stderr, "trapview: can not read %s\n", argv[1]);
    return 1;
  }
  STrapReport report;
  std::string why;
  if (TgReadTrapReport(bytes, &report, &why) != TrapReportRead::kOk) {
    std::fprintf(stderr, "trapview: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  std::printf("trap report %s\n%s", argv[1], TgTrapReportText(report).c_str());
  return 0;
}
