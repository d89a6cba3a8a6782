#include "app/Usage.h"

#include <cstdio>

#include "lib/Trap/CTrapFrame.h"
#include "platform/terminal.h"

namespace {

constexpr const char kFirstScreen[] =
    "klipster\n"
    "Version 1.10\n"
    "copies wave file starting from an indicated place in an indicated length\n"
    "Syntax:\n"
    "Sourcefile Targetfile [Options]\n"
    "view options? (y/n)\n";

constexpr const char kSourceScreen[] =
    "Source file options:\n"
    "/ss:n     start sample\n"
    "/es:n     end sample\n"
    "/cs:n     count of samples\n"
    "   instead of samples can also specified time\n"
    "/st:n     start time in seconds\n"
    "/et:n     end time in seconds\n"
    "/ct:n     length in seconds or\n"
    "/d:n      duration in seconds\n"
    "   or bytes\n"
    "/sb:n     startbyte\n"
    "/eb:n     endbyte\n"
    "/cb:n     count of bytes\n"
    "\nmore options? (y/n)\n";

constexpr const char kTargetScreen[] =
    "target options:\n"
    "fo:t      fade out, t is time in seconds\n"
    "fi:t      fade in, t is time in seconds\n"
    "/o        enable overwrite\n"
    "/a        append data\n"
    "misc another options:\n"
    "/v        View only, another flags are ignored\n"
    "/pr:c.d   priority\n"
    "    c = class 0-4 (0->no change, 2 is default)\n"
    "    d = delta 0 - 31\n"
    "/Buffer:n Buffer size in Byte, default is 409600\n"
    "/Async    ansynchron read and write (2 threads), default is synchron\n"
    "/NoRc     No read cache\n"
    "/NoWc     No write cache\n"
    "/WThrough No cache, see readme\n"
    "For copying multible source files see readme.\n";

// Waits for an answer key; true for yes, false for no or the end of input.
bool AskYes() {
  std::fflush(stdout);
  for (;;) {
    switch (PlatformReadKey()) {
      case 'j': case 'J': case 'y': case 'Y': return true;
      case 'n': case 'N': case -1: return false;
      default: break;
    }
  }
}

}  // namespace

bool ShowUsage() {
  CTrapFrame tf("ShowUsage");
  std::fputs(kFirstScreen, stdout);
  if (!AskYes()) return false;
  std::fputs(kSourceScreen, stdout);
  if (!AskYes()) return false;
  std::fputs(kTargetScreen, stdout);
  std::fflush(stdout);
  return true;
}
