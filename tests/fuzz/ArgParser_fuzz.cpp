// Fuzz target: the argument parser on arbitrary text with the tool's two tables.
// Every input must either parse or be refused with a CString; the results must be
// readable the way the tool reads them. The process-wide exception dispatcher is
// never installed here: libFuzzer and the sanitizers keep their own handlers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/ArgTables.h"
#include "lib/arg/CTgArg.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Convert(const char* text) {
  CTgArg::ToUlong(text);
  try {
    CTgArg::ToSeconds(text);
  } catch (CString error) {
    Check(error.Text() != nullptr);
  }
}

void Walk(const CTgArg& parser, ULONG depth, std::size_t inputSize) {
  Check(depth <= 1);  // groups do not nest
  for (ULONG i = 0; i < parser.GetCount(); ++i) {
    ULONG code = 0, type = 0, index = 0;
    void* value = parser.GetArg(i, &code, &type, &index);
    Check(index < kMainArgCount);
    if ((type & KArgTypMask) == 0) {
      Check(value == nullptr);
    } else if (ArgIsSub(type)) {
      Check(value != nullptr);
      Walk(*static_cast<const CTgArg*>(value), depth + 1, inputSize);
    } else {
      Check(value != nullptr);
      const char* text = static_cast<const char*>(value);
      Check(std::strlen(text) <= inputSize);
      Convert(text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  try {
    CTgArg parser(kMainArgs, kMainArgCount, text, static_cast<ULONG>(size));
    Check(parser.GetCount() <= size);
    Walk(parser, 0, size);
  } catch (CString error) {
    Check(error.Text() != nullptr);
  }
  const std::string copy(text, size);
  Convert(copy.c_str());
  return 0;
}
