// A command line read into the options of a run, as main reads it, for the tests
// of the options and of the checks that follow them.
#pragma once

#include <string>

#include "app/ArgTables.h"
#include "app/RunOptions.h"
#include "lib/arg/CTgArg.h"

namespace apptest {

// Reads the line into options; "" or "!" and the thrown message.
inline std::string ReadLine(const std::string& line, SRunOptions& options) {
  try {
    const CTgArg parser(kMainArgs, kMainArgCount, line.data(), static_cast<ULONG>(line.size()));
    ReadRunOptions(parser, options);
    return "";
  } catch (CString error) {
    return std::string("!") + (error.Text() != nullptr ? error.Text() : "");
  }
}

}  // namespace apptest
