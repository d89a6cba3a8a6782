/*
 * Refuses command lines whose use of the standard streams cannot work, reading the options and the
 * source list without changing them. The target checks go from the options alone to the state of
 * standard output and then to each source.
 */
#include "app/StreamChecks.h"

#include "app/CommandLineError.h"
#include "app/SourceList.h"
#include "app/StandardStreams.h"

void CheckStandardStreamNames(const SRunOptions& options) {
  ULONG named = 0;
  for (ULONG i = 0; i < options.sources.GetCount(); ++i)
    if (IsStandardStreamWord(SourceAt(options.sources, i).name) && ++named > 1)
      throw CCommandLineError(CString("- can not be given as more than one source"));
}

void CheckStreamTarget(const SRunOptions& options) {
  if (!IsStandardStreamWord(options.target.Text())) return;
  if (options.switches.overwrite != 0 || options.switches.append != 0)
    throw CCommandLineError(CString("/o and /a can not be given with the target -"));
  // Asks about the taken copy where there is one, because descriptor 1 then leads to standard
  // error, which may well be a terminal.
  if (PlatformIsTerminal(StandardOutput()))
    throw CString("%s is a terminal: redirect it to a file or a pipe", kStandardOutputName);
  for (ULONG i = 0; i < options.sources.GetCount(); ++i) {
    const SSrcOpt source = SourceAt(options.sources, i);
    const bool same =
        IsStandardStreamWord(source.name) ? StandardStreamsAreOneFile() : IsStandardOutputFile(source.name);
    if (same) throw CString("source file %s = target file", InputName(source.name));
  }
}
