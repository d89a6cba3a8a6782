// trapview: prints a trap report file (DDhhmmss.EXC) as a person reads it.
//
//   trapview FILE.EXC
//
// Exit status 0 when the report was printed; 1 when the file cannot be read, is
// empty, is not a report or is cut short (a message on standard error says which);
// 2 for a wrong command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/Trap/TrapReportReader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: trapview FILE.EXC\n", stderr);
    return 2;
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
