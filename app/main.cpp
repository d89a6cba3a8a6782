// klipster: copies ranges of PCM WAV files into one target file.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "app/ArgTables.h"
#include "app/Checks.h"
#include "app/CommandLineError.h"
#include "app/CopyFlow.h"
#include "app/CutFlow.h"
#include "app/LongOptions.h"
#include "app/RunOptions.h"
#include "app/StandardStreams.h"
#include "app/StreamChecks.h"
#include "app/Usage.h"
#include "lib/ClearDebugMem/TgClearDebugMem.h"
#include "lib/Malloc/TgMalloc.h"
#include "lib/Malloc/TgOutOfMemory.h"
#include "lib/Mem/CString.h"
#include "lib/Trap/CTrapFrame.h"
#include "lib/arg/CTgArg.h"
#include "platform/exceptions.h"
#include "wave/Settings.h"

namespace {

// The line that follows every refusal of the command line.
constexpr const char kHelpPointer[] = "klipster --help shows the usage";

// Parses the command line and reads its results into options; every refusal on
// the way is one of the command line.
void ReadCommandLine(SRunOptions& options) {
  if (const std::string_view option = FindOptionWithBlank(); !option.empty())
    throw CCommandLineError(CString("option %s holds a blank: name the file without blanks, or through a link",
                                    std::string(option).c_str()));
  try {
    const CTgArg parser(kMainArgs, kMainArgCount);
    ReadRunOptions(parser, options);
  } catch (CCommandLineError) {
    throw;
  } catch (CString error) {
    throw CCommandLineError(error);
  }
  if (options.help == 0 && options.switches.view != 0 && options.sources.GetCount() == 0)
    throw CCommandLineError(CString("no file to view"));
  if (options.help != 0) return;
  CheckStandardStreamNames(options);
  // Standard output carries the target alone: every message goes to standard
  // error from here on.
  if (options.switches.view == 0 && IsStandardStreamWord(options.target.Text())) TakeStandardOutput();
}

// A line that names standard output keeps it free of messages, also when it
// cannot be read.
void KeepMessagesFromStandardOutput() {
  if (!MayNameStandardOutput()) return;
  try {
    TakeStandardOutput();
  } catch (CString) {
    // No standard output to keep free: the message goes where it can.
  }
}

}  // namespace

// Exit status: 0 when the run did what was asked (usage screens, an answer of no,
// --help and --version included), 1 after an error message or an error printed during the run, and
// 128 + the signal number after an interrupt (the handler ends the process).
//
// Built with KLIPSTER_MEM_DEBUG (a test build), the program runs the allocator in
// its debug mode and ends with the leak report; interrupts and trap reports end
// the process where they stand, without it.
int main() {
  // Standard output gets its buffer here, so that the first line does not ask
  // the system what kind of file it is; every line that must be seen at once
  // is flushed where it is printed.
  static char outputBuffer[BUFSIZ];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
#ifdef KLIPSTER_MEM_DEBUG
  TgSetMemDebug(1);
#endif
  PlatformInstallDispatcher();
  PlatformIgnoreBrokenPipe();
  std::set_new_handler(TgOutOfMemoryForNew);
  CTrapFrame tf("main");
  int status = 0;
  try {
    if (const ELongOption word = FindLongOption(); word != ELongOption::kNone) {
      // Nothing else on the line takes effect.
      if (word == ELongOption::kHelp) {
        ShowAllUsage();
        ShowFurtherUsage();
      } else {
        ShowVersion();
      }
    } else {
      SRunOptions options;
      ReadCommandLine(options);
      if (options.help != 0) {
        if (ShowUsage()) ShowFurtherUsage();
      } else if (options.switches.view != 0) {
        status = ViewFiles(options.sources) != 0 ? 1 : 0;
      } else {
        status = options.IsCutList() ? RunCutList(options) : RunCopy(options);
      }
    }
  } catch (CCommandLineError error) {
    KeepMessagesFromStandardOutput();
    std::printf("%s\n%s\n", error.Text() != nullptr ? error.Text() : "", kHelpPointer);
    status = 1;
  } catch (CString error) {
    std::printf("%s\n", error.Text() != nullptr ? error.Text() : "");
    status = 1;
  }
  if (reportedErrors.load() != 0) status = 1;
  std::fflush(stdout);
#ifdef KLIPSTER_MEM_DEBUG
  TgClearDebugMem();
#endif
  return status;
}
