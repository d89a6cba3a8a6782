/*
 * Prints the usage texts and the version to standard output. The screens are constants kept apart
 * from their prompts, so that ShowUsage, which asks through AskYes between them, and ShowAllUsage,
 * which reads no key, share the same text. ShowFurtherUsage adds one more screen and expects
 * others to have been printed before it. Output is flushed before each wait for a key and at the
 * end of each path.
 */
#include "app/Usage.h"

#include <cstdio>

#include "lib/Trap/CTrapFrame.h"
#include "platform/terminal.h"
#include "wave/CopySettings.h"

#ifndef KLIPSTER_VERSION
#error "KLIPSTER_VERSION comes from the project version of the build"
#endif
#ifndef KLIPSTER_DOC_DIR
#error "KLIPSTER_DOC_DIR is where the build installs the README"
#endif

// A macro's value as a string literal.
#define KLIPSTER_TEXT(value) KLIPSTER_TEXT_OF(value)
// The second macro is needed because # takes its argument unexpanded: used directly, it would
// print the name KLIPSTER_DEFAULT_BUFFER_SIZE instead of its value.
#define KLIPSTER_TEXT_OF(value) #value

namespace {

// The screens without their prompts; the version is the project's.
constexpr const char kFirstScreen[] =
    "klipster\n"
    "Version " KLIPSTER_VERSION
    "\n"
    "copies wave file starting from an indicated place in an indicated length\n"
    "Syntax:\n"
    "Sourcefile Targetfile [Options]\n";
constexpr const char kFirstPrompt[] = "view options? (y/n)\n";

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
    "/cb:n     count of bytes\n";
// Opens with a line break to set the question off from the option list above it.
constexpr const char kSecondPrompt[] = "\nmore options? (y/n)\n";

// The buffer size shown comes from the macro itself, so the text follows a change of the default.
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
    "/Buffer:n Buffer size in Byte, default is " KLIPSTER_TEXT(KLIPSTER_DEFAULT_BUFFER_SIZE) "\n"
    "/Async    ansynchron read and write (2 threads), default is synchron\n"
    "/NoRc     No read cache\n"
    "/NoWc     No write cache\n"
    "/WThrough No cache, see readme\n"
    "For copying multible source files see readme.\n";

// The two rounding examples differ on purpose: 0.7 * 44100 is exactly 30870, while 0.680975 *
// 44100 is 30030.9975, which is frame 30031 as the nearest but would be 30030 if cut. Change the
// figures only together with the rounding they describe.
constexpr const char kFurtherScreen[] =
    "further forms:\n"
    "a + b out               copies a.wav, then b.wav, into out.wav (a+b is two names)\n"
    "{ a /cs:100 } { b } out each source in braces with its own range\n"
    "/st:90 /st:1.5 /st:1:30 /st:0:01:30.25\n"
    "                        times: seconds, with a fraction, mm:ss, hh:mm:ss.fff\n"
    "                        (at most 18 decimals), read exactly: a range or fade\n"
    "                        time gives the frame at or below it (0.7 s at 44100/s\n"
    "                        is frame 30870), a /cuts or /split time the nearest\n"
    "                        frame (0.680975 s at 44100/s is frame 30031)\n"
    "/Meta                   the target keeps the first source's chunks (bext, iXML,\n"
    "                        cue, LIST, ...), time reference and markers moved\n"
    "/Cuts:FILE              one clip per line START END [LABEL] of FILE, each its own\n"
    "                        target: klipster take clips/ /cuts:labels.txt; or the\n"
    "                        markers of a WAV FILE (/cuts:take.wav), or the tracks\n"
    "                        of a CD cue sheet (/cuts:disc.cue)\n"
    "/Split:T                pieces of T seconds: klipster take part /split:60\n"
    "-                       standard input as a source, standard output as the\n"
    "                        target (messages then on standard error): klipster\n"
    "                        take - /st:10 /d:5 | ffmpeg -i - clip.flac; a stream's\n"
    "                        pieces: ... | klipster - hour /split:1:00:00\n"
    "/Report:FILE            a CSV row per source part written (FILE - : standard\n"
    "                        output): klipster take clips/ /cuts:l.txt /report:r.csv\n"
    "/Quiet                  no copy, progress, clip or summary lines\n"
    "--help                  every usage screen at once, without prompts\n"
    "--version               the version\n"
    "README: " KLIPSTER_DOC_DIR "/README.md, manual: man klipster\n";

// Waits for an answer key; true for yes, false for no or the end of input.
bool AskYes() {
  // The prompt has no other flush before the wait; with the full buffering that main sets, the
  // program would otherwise wait for a key with its question still unseen.
  std::fflush(stdout);
  for (;;) {
    switch (PlatformReadKey()) {
      case 'j':
      case 'J':
      case 'y':
      case 'Y': return true;
      case 'n':
      case 'N':
      // End of input counts as no; treated like an unknown key, it would keep the loop running
      // with no answer to come.
      case -1: return false;
      default: break;
    }
  }
}

}  // namespace

// A no at either prompt ends the screens there, and main shows the further screen only after a
// true result.
bool ShowUsage() {
  CTrapFrame tf("ShowUsage");
  std::fputs(kFirstScreen, stdout);
  std::fputs(kFirstPrompt, stdout);
  if (!AskYes()) return false;
  std::fputs(kSourceScreen, stdout);
  std::fputs(kSecondPrompt, stdout);
  if (!AskYes()) return false;
  std::fputs(kTargetScreen, stdout);
  std::fflush(stdout);
  return true;
}

void ShowAllUsage() {
  CTrapFrame tf("ShowAllUsage");
  std::fputs(kFirstScreen, stdout);
  std::fputs("\n", stdout);
  std::fputs(kSourceScreen, stdout);
  std::fputs("\n", stdout);
  std::fputs(kTargetScreen, stdout);
  std::fflush(stdout);
}

// The leading empty line separates this screen from the one the caller has just shown.
void ShowFurtherUsage() {
  std::fputs("\n", stdout);
  std::fputs(kFurtherScreen, stdout);
  std::fflush(stdout);
}

void ShowVersion() {
  std::fputs("klipster " KLIPSTER_VERSION "\n", stdout);
  std::fflush(stdout);
}
