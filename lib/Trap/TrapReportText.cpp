// A trap report as a person reads it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "lib/Trap/TrapReportReader.h"
#include "platform/exceptions.h"
#include "platform/memory.h"

namespace {

// Renders a decoded trap report as plain text and maps exception numbers to short names.
// TgTrapReportText owns the single CText and hands it by reference to one section writer after
// another, so the order of those calls is the layout of the report. The writers read the report
// without changing it; small helpers turn flag words and saved values into strings that serve as
// arguments of a single line. One section also opens the module's file on disk, because its header
// decides how the address for addr2line is computed.
struct SNamedCode {
  ULONG code;
  const char* name;
};

// Searched from the top by TgExceptionName, so the order is free as long as no code occurs twice;
// with a duplicate the first entry would win.
const SNamedCode kExceptionNames[] = {
    {XCPT_GUARD_PAGE_VIOLATION, "guard page touched"},
    {XCPT_UNABLE_TO_GROW_STACK, "stack cannot grow"},
    {XCPT_DATATYPE_MISALIGNMENT, "data misalignment"},
    {XCPT_BREAKPOINT, "breakpoint"},
    {XCPT_SINGLE_STEP, "single step"},
    {XCPT_ACCESS_VIOLATION, "access violation"},
    {XCPT_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {XCPT_FLOAT_DENORMAL_OPERAND, "floating-point denormal operand"},
    {XCPT_FLOAT_DIVIDE_BY_ZERO, "floating-point divide by zero"},
    {XCPT_FLOAT_INEXACT_RESULT, "floating-point inexact result"},
    {XCPT_FLOAT_INVALID_OPERATION, "floating-point invalid operation"},
    {XCPT_FLOAT_OVERFLOW, "floating-point overflow"},
    {XCPT_FLOAT_STACK_CHECK, "floating-point stack check"},
    {XCPT_FLOAT_UNDERFLOW, "floating-point underflow"},
    {XCPT_INTEGER_DIVIDE_BY_ZERO, "integer divide by zero"},
    {XCPT_INTEGER_OVERFLOW, "integer overflow"},
    {XCPT_PRIVILEGED_INSTRUCTION, "privileged instruction"},
    {XCPT_IN_PAGE_ERROR, "in-page error"},
    {XCPT_PROCESS_TERMINATE, "process (thread) terminating"},
    {XCPT_ASYNC_PROCESS_TERMINATE, "asynchronous termination"},
    {XCPT_NONCONTINUABLE_EXCEPTION, "non-continuable exception"},
    {XCPT_INVALID_DISPOSITION, "invalid disposition"},
    {XCPT_INVALID_LOCK_SEQUENCE, "invalid lock sequence"},
    {XCPT_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
    {XCPT_B1NPX_ERRATA_02, "coprocessor erratum"},
    {XCPT_UNWIND, "unwind in progress"},
    {XCPT_BAD_STACK, "bad stack"},
    {XCPT_INVALID_UNWIND_TARGET, "invalid unwind target"},
    {XCPT_SIGNAL, "signal"},
    {XCPT_LANGUAGE_THROW, "language-level throw"},
    {XCPT_OUT_OF_MEMORY, "library out-of-memory exception"},
};

// The position is the meaning: entry i names system value i + 1, so a name inserted in the middle
// would relabel all values behind it.
const char* const kSysValueNames[] = {"maximum path length",
                                      "maximum text sessions",
                                      "maximum window sessions",
                                      "maximum DOS sessions",
                                      "boot drive",
                                      "dynamic priority variation",
                                      "maximum wait",
                                      "minimum time slice",
                                      "maximum time slice",
                                      "page size",
                                      "version major",
                                      "version minor",
                                      "version revision",
                                      "millisecond counter",
                                      "time (low word)",
                                      "time (high word)",
                                      "total physical memory",
                                      "total resident memory",
                                      "total available memory",
                                      "maximum private memory",
                                      "maximum shared memory",
                                      "timer interval",
                                      "maximum path component length"};
// Stops the build when a name is missing or surplus. It cannot notice two names that are swapped.
static_assert(sizeof kSysValueNames / sizeof kSysValueNames[0] == trap_report::Header::kSysValueCount);

// Indexed by the report's weekday with Sunday as 0; the caller checks for a value below 7 first.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Collects the report line by line. The newline is added here, so formats passed to Line carry
// none.
class CText {
public:
  // The attribute lets the compiler check arguments against the format. The implicit object
  // pointer counts as parameter 1, which makes the format number 2 and the first variable argument
  // number 3.
  __attribute__((format(printf, 2, 3))) void Line(const char* format, ...) {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // Writes at most 1023 characters and a NUL. Longer text, such as a long argument string, is
    // cut there, and the line still gets its newline because that is appended separately.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    m_text += buffer;
    m_text += '\n';
  }
  void Append(const std::string& text) { m_text += text; }
  // Moves the text out instead of copying it, so it belongs at the very end, after the last line
  // is written.
  std::string Take() { return std::move(m_text); }

private:
  std::string m_text;
};

// Joins the names of the set flags with single blanks, in table order. A code of several bits
// counts as set when one of them is. Bits without a table entry leave no trace, and flags of 0
// give an empty string.
std::string FlagWords(ULONG flags, const SNamedCode* words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if ((flags & words[i].code) == 0) continue;
    if (!out.empty()) out += ' ';
    out += words[i].name;
  }
  return out;
}

// For example, PAG_READ together with PAG_COMMIT gives "read committed".
std::string PageFlags(ULONG flags) {
  static const SNamedCode words[] = {{PAG_READ, "read"},   {PAG_WRITE, "write"},      {PAG_EXECUTE, "execute"},
                                     {PAG_GUARD, "guard"}, {PAG_COMMIT, "committed"}, {PAG_FREE, "free"},
                                     {PAG_BASE, "base"}};
  return FlagWords(flags, words, sizeof words / sizeof words[0]);
}

// Bits outside these four groups produce no word, which is why the caller prints the raw number
// beside the result.
std::string ContextFlags(ULONG flags) {
  static const SNamedCode words[] = {{CONTEXT_CONTROL, "control"},
                                     {CONTEXT_INTEGER, "integer"},
                                     {CONTEXT_SEGMENTS, "segments"},
                                     {CONTEXT_FLOATING_POINT, "floating point"}};
  return FlagWords(flags, words, sizeof words / sizeof words[0]);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives an empty string when no values are present, so callers can use one format for both cases.
// Otherwise the text is 8 + 4 * 9 = 44 characters, well within the buffer.
std::string Values(BYTE present, const std::array<ULONG, 4>& v) {
  if (present == 0) return "";
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "  values %08lX %08lX %08lX %08lX", static_cast<unsigned long>(v[0]),
                static_cast<unsigned long>(v[1]), static_cast<unsigned long>(v[2]), static_cast<unsigned long>(v[3]));
  return buffer;
}

// Assembles a little-endian number byte by byte, which works at any alignment and on any host: 78
// 56 34 12 gives 0x12345678. The casts come before the shifts because a plain byte is promoted to
// int, and a top byte of 0x80 or more would then be shifted into the sign bit.
ULONG Get32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

// True when the module is an executable linked for a fixed address (ELF type
// ET_EXEC): its addresses are absolute. A module that cannot be read here counts
// as position-independent, which programs and libraries are by default.
bool FixedAddressModule(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Just enough of the ELF header: 16 identification bytes and the two-byte object type behind
  // them.
  char head[18] = {};
  // A file shorter than 18 bytes fails here as well, so the test below sees complete data.
  if (!file.read(head, sizeof head)) return false;
  // The type is compared as the bytes 02 00, that is ET_EXEC stored low byte first.
  return head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[16] == 2 && head[17] == 0;
}

void Exception(CText& out, const STrapReport& r) {
  // An unknown number yields an empty string, not null, so looking at name[0] below is valid for
  // every number.
  const char* name = TgExceptionName(r.exceptionNumber);
  out.Line("exception     %08lX %s", static_cast<unsigned long>(r.exceptionNumber),
           name[0] != '\0' ? name : "(not a known exception number)");
  out.Line("  at %08lX, handler flags %08lX%s, nested record %08lX", static_cast<unsigned long>(r.exceptionAddress),
           static_cast<unsigned long>(r.handlerFlags),
           (r.handlerFlags & EH_NONCONTINUABLE) != 0 ? " (non-continuable)" : "", static_cast<unsigned long>(r.nested));
  std::string parameters;
  // The recorded count is printed unchanged further down, but at most four values are listed: a
  // count of 6 shows "parameters 6:" and four numbers.
  for (ULONG i = 0; i < r.parameterCount && i < 4; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, " %08lX", static_cast<unsigned long>(r.parameters[i]));
    parameters += word;
  }
  out.Line("  parameters %lu:%s", static_cast<unsigned long>(r.parameterCount), parameters.c_str());
  // The explanation needs both parameters, the kind of access and the address, so a report with
  // fewer gets the plain list only.
  if (r.exceptionNumber == XCPT_ACCESS_VIOLATION && r.parameterCount >= 2) {
    // 1 is a write and 0 a read; other values get the neutral wording instead of a guess.
    const char* kind = r.parameters[0] == 1 ? "write to" : r.parameters[0] == 0 ? "read of" : "access to";
    out.Line("  (%s address %08lX)", kind, static_cast<unsigned long>(r.parameters[1]));
  } else if (r.exceptionNumber == XCPT_SIGNAL && r.parameterCount >= 1) {
    const char* which = r.parameters[0] == XCPT_SIGNAL_INTR       ? "interrupt (SIGINT)"
                        : r.parameters[0] == XCPT_SIGNAL_KILLPROC ? "kill (SIGTERM or SIGHUP)"
                        : r.parameters[0] == XCPT_SIGNAL_BREAK    ? "break (SIGQUIT)"
                                                                  : "unknown signal";
    out.Line("  (%s)", which);
  }
}

void Chain(CText& out, const STrapReport& r) {
  out.Line("registered functions, innermost first:");
  std::array<ULONG, 4> values{};
  // The handling record is kept as raw bytes, so its four consecutive values are decoded here. The
  // entries of r.chain below already hold theirs as numbers.
  for (std::size_t i = 0; i < 4; ++i) values[i] = Get32(r.handlingRecord.data() + trap_image::kValue1 + 4 * i);
  // Bit 0 of this byte is the flag that values were set. The default switch byte 0xFE leaves it
  // clear, and the line then shows the name alone.
  const BYTE present = r.handlingRecord[trap_image::kSwitches] & 0x01;
  // The name is padded to 36 columns so that the values line up; a longer name is not cut and
  // pushes them to the right.
  out.Line("  %-36s%s  (wrote this report)", Quoted(r.handlingName).c_str(), Values(present, values).c_str());
  for (const STrapReportChainEntry& entry : r.chain) {
    // Name and values are printed just for the library's own records; a foreign one still gets a
    // line, so its place in the chain stays visible.
    if (entry.library) {
      out.Line("  %-36s%s", Quoted(entry.name).c_str(), Values(entry.valuesPresent, entry.values).c_str());
    } else {
      out.Line("  (a record of another component)");
    }
  }
}

void Registers(CText& out, const STrapReport& r) {
  out.Line("registers     value     run       base      base run  flags     result");
  for (const STrapReportRegister& reg : r.registers) {
    // A value of 0 with result 0 gets the short row without run and base columns. A value of 0
    // with a nonzero result still gets the full row, so that the result is seen.
    if (reg.value == 0 && reg.result == 0) {
      out.Line("  %-3s         %08lX", reg.name.c_str(), static_cast<unsigned long>(reg.value));
      continue;
    }
    // The string from PageFlags is a temporary that lives until this call ends, which is long
    // enough for its c_str() to be formatted.
    out.Line("  %-3s         %08lX  %08lX  %08lX  %08lX  %08lX  %lu%s%s", reg.name.c_str(),
             static_cast<unsigned long>(reg.value), static_cast<unsigned long>(reg.runSize),
             static_cast<unsigned long>(reg.base), static_cast<unsigned long>(reg.baseRunSize),
             static_cast<unsigned long>(reg.flags), static_cast<unsigned long>(reg.result), reg.flags != 0 ? "  " : "",
             PageFlags(reg.flags).c_str());
  }
  out.Line("context       flags %08lX (%s)", static_cast<unsigned long>(r.contextFlags),
           ContextFlags(r.contextFlags).c_str());
  out.Line("  EAX %08lX  EBX %08lX  ECX %08lX  EDX %08lX", static_cast<unsigned long>(r.eax),
           static_cast<unsigned long>(r.ebx), static_cast<unsigned long>(r.ecx), static_cast<unsigned long>(r.edx));
  out.Line("  ESI %08lX  EDI %08lX  EBP %08lX  ESP %08lX", static_cast<unsigned long>(r.esi),
           static_cast<unsigned long>(r.edi), static_cast<unsigned long>(r.ebp), static_cast<unsigned long>(r.esp));
  out.Line("  EIP %08lX  EFLAGS %08lX", static_cast<unsigned long>(r.eip), static_cast<unsigned long>(r.eflags));
  out.Line("  CS %04lX  SS %04lX  DS %04lX  ES %04lX  FS %04lX  GS %04lX", static_cast<unsigned long>(r.cs),
           static_cast<unsigned long>(r.ss), static_cast<unsigned long>(r.ds), static_cast<unsigned long>(r.es),
           static_cast<unsigned long>(r.fs), static_cast<unsigned long>(r.gs));
  // Leaves the function when the context holds no floating-point part, so output that does not
  // depend on it must stand above this line.
  if ((r.contextFlags & CONTEXT_FLOATING_POINT) == 0) return;
  const auto& env = r.floatEnvironment;
  // These are entries of the x87 environment in stored order; the entry at index 4 is passed over.
  out.Line("  x87 control %04lX  status %04lX  tags %04lX  instruction %08lX  operand %08lX",
           static_cast<unsigned long>(env[0]), static_cast<unsigned long>(env[1]), static_cast<unsigned long>(env[2]),
           static_cast<unsigned long>(env[3]), static_cast<unsigned long>(env[5]));
  for (int i = 0; i < 8; ++i) {
    // Each register takes 10 bytes, lowest byte first. Printing from byte 9 down puts sign and
    // exponent in front of the significand: 1.0 appears as "3FFF 8000000000000000".
    const BYTE* st = r.floatRegisters.data() + 10 * i;
    out.Line("  ST%d %02X%02X %02X%02X%02X%02X%02X%02X%02X%02X", i, st[9], st[8], st[7], st[6], st[5], st[4], st[3],
             st[2], st[1], st[0]);
  }
}

void Module(CText& out, const STrapReport& r) {
  // Without a path there is nothing to resolve, so the address is reported alone and no addr2line
  // command is offered.
  if (r.modulePath.empty()) {
    out.Line("module        (none: no mapped file holds EIP %08lX)", static_cast<unsigned long>(r.eip));
    return;
  }
  out.Line("module        %s", r.modulePath.c_str());
  out.Line("  handle %08lX, object %lu, offset %08lX", static_cast<unsigned long>(r.moduleHandle),
           static_cast<unsigned long>(r.moduleObject), static_cast<unsigned long>(r.moduleOffset));
  // The file is examined when the text is made, not when the trap happened. If it can no longer be
  // opened, the relative form below is used.
  if (FixedAddressModule(r.modulePath)) {
    out.Line("  EIP %08lX (the module is linked for a fixed address)", static_cast<unsigned long>(r.eip));
    out.Line("  addr2line -e %s 0x%lx", r.modulePath.c_str(), static_cast<unsigned long>(r.eip));
  } else {
    // Position-independent code is looked up by its distance from the load address: EIP 56556234
    // with handle 56555000 gives 1234.
    const ULONG relative = r.eip - r.moduleHandle;
    out.Line("  EIP %08lX - handle = %08lX", static_cast<unsigned long>(r.eip), static_cast<unsigned long>(relative));
    out.Line("  addr2line -e %s 0x%lx", r.modulePath.c_str(), static_cast<unsigned long>(relative));
  }
}

void Memory(CText& out, const STrapReport& r) {
  for (const STrapReportMemory& block : r.memory) {
    // Both sizes are shown because they are separate figures: the length of the run and the number
    // of bytes held in the report.
    out.Line("memory at %08lX: run of %lu bytes, %zu copied", static_cast<unsigned long>(block.start),
             static_cast<unsigned long>(block.runSize), block.data.size());
    // A line like the one before is shown once as "*", as hexdump does.
    bool skipping = false;
    for (std::size_t at = 0; at < block.data.size(); at += 16) {
      // Only a complete row may be compared, since the comparison reads 16 bytes from here. A
      // short last row is therefore printed even if it repeats.
      const bool full = at + 16 <= block.data.size();
      // The first row has no predecessor, hence the test for 16 before looking back.
      if (at >= 16 && full &&
          std::equal(block.data.begin() + at, block.data.begin() + at + 16, block.data.begin() + at - 16)) {
        // 64 equal bytes give one full row and a single "*" for the other three. No closing
        // address follows; the byte count in the heading tells where the block ends.
        if (!skipping) out.Line("  *");
        skipping = true;
        continue;
      }
      skipping = false;
      // 16 groups of three characters and one NUL.
      char hex[16 * 3 + 1] = {};
      char ascii[17] = {};
      for (std::size_t i = 0; i < 16; ++i) {
        if (at + i < block.data.size()) {
          const BYTE b = block.data[at + i];
          // The limit of 4 covers two digits, a blank and a NUL; the next group overwrites that
          // NUL, so the row becomes one string.
          std::snprintf(hex + 3 * i, 4, "%02X ", b);
          // Bytes outside printable ASCII become dots, so control characters cannot disturb the
          // line.
          ascii[i] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        } else {
          // Blanks stand for the missing bytes of a short last row and keep the text column in
          // place.
          std::snprintf(hex + 3 * i, 4, "   ");
        }
      }
      out.Line("  %08lX  %s |%s|", static_cast<unsigned long>(block.start + at), hex, ascii);
    }
  }
}

}  // namespace

// The result is a string constant that the caller must not free. An unknown number gives "", never
// null.
const char* TgExceptionName(ULONG number) {
  for (const SNamedCode& entry : kExceptionNames) {
    if (entry.code == number) return entry.name;
  }
  return "";
}

std::string TgTrapReportText(const STrapReport& r) {
  CText out;
  // A stored value of -60 becomes +60 and prints as UTC+01:00; 330 becomes -330 and prints as
  // UTC-05:30.
  const int zone = -r.timeZone;  // local time minus UTC
  // The sign is printed by itself and hours and minutes come from the magnitude. Dividing -30
  // directly would give 0 hours and lose the minus.
  out.Line("written       %04u-%02u-%02u %02u:%02u:%02u.%02u, UTC%c%02d:%02d, %s", r.year, r.month, r.day, r.hours,
           r.minutes, r.seconds, r.hundredths, zone < 0 ? '-' : '+', (zone < 0 ? -zone : zone) / 60,
           (zone < 0 ? -zone : zone) % 60, r.weekday < 7 ? kWeekdays[r.weekday] : "(weekday?)");
  out.Line("program       %s", r.program.c_str());
  out.Line("arguments     %s", r.arguments.c_str());
  out.Line("thread        %lu, priority %04lX; process %lu, parent %lu", static_cast<unsigned long>(r.thread),
           static_cast<unsigned long>(r.priority), static_cast<unsigned long>(r.process),
           static_cast<unsigned long>(r.parent));
  out.Line("stack         %08lX to %08lX", static_cast<unsigned long>(r.stackLow),
           static_cast<unsigned long>(r.stackEnd));
  Exception(out, r);
  Chain(out, r);
  Registers(out, r);
  Module(out, r);
  out.Line("system values");
  // Numbers are shown from 1 while the name table counts from 0.
  for (std::size_t i = 0; i < r.sysValues.size(); ++i) {
    out.Line("  %2zu %-30s %lu", i + 1, kSysValueNames[i], static_cast<unsigned long>(r.sysValues[i]));
  }
  Memory(out, r);
  out.Line("Addresses are the low 32 bits of the process's 64-bit addresses.");
  return out.Take();
}
