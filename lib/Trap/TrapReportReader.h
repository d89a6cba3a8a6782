// Reading a trap report back: the parser that the reader tool (trapview) and the
// tests use, and the text a person reads. Ordinary code (it allocates); the
// writer is TgTrapReport.h, the layout TrapReportLayout.h.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "lib/Trap/TrapReportLayout.h"
#include "platform/types.h"

// One block as it was found: its number in the table of the layout (1 to 9), where
// it starts and its length field.
struct STrapReportBlock {
  int number = 0;
  std::size_t offset = 0;
  ULONG length = 0;
};

struct STrapReportChainEntry {
  bool library = false;  // a record of the library (name length not 0)
  BYTE valuesPresent = 0;
  std::array<ULONG, 4> values{};
  ULONG nameLength = 0;  // n, with the NUL
  std::string name;
};

struct STrapReportRegister {
  std::string name;
  ULONG value = 0;
  ULONG runSize = 0;
  ULONG base = 0;
  ULONG baseRunSize = 0;
  ULONG flags = 0;
  ULONG result = 0;
};

struct STrapReportMemory {
  ULONG runSize = 0;  // the run from the start, before the cut
  ULONG start = 0;
  std::vector<BYTE> data;
};

// Every field as written; addresses are their low 32 bits.
struct STrapReport {
  std::vector<STrapReportBlock> blocks;

  // Header.
  ULONG format = 0;
  BYTE hours = 0, minutes = 0, seconds = 0, hundredths = 0, day = 0, month = 0, weekday = 0;
  USHORT year = 0;
  SHORT timeZone = 0;  // minutes, UTC minus local time
  std::array<ULONG, trap_report::Header::kSysValueCount> sysValues{};
  ULONG stackLow = 0, stackEnd = 0, thread = 0, priority = 0, process = 0, parent = 0;
  BYTE valuesPresent = 0;
  std::array<ULONG, 4> values{};

  // Module.
  ULONG moduleHandle = 0, moduleObject = 0, moduleOffset = 0;
  std::string modulePath;

  // Command line: program name and argument text.
  std::string program;
  std::string arguments;

  // Exception.
  ULONG exceptionNumber = 0, handlerFlags = 0, nested = 0, exceptionAddress = 0, parameterCount = 0;
  std::array<ULONG, 4> parameters{};

  // The acting record's image, and its name.
  std::array<BYTE, trap_report::kHandlingRecordSize> handlingRecord{};
  std::string handlingName;

  std::vector<STrapReportChainEntry> chain;

  // Context.
  ULONG contextFlags = 0;
  std::array<ULONG, 7> floatEnvironment{};
  std::array<BYTE, 80> floatRegisters{};
  ULONG gs = 0, fs = 0, es = 0, ds = 0, edi = 0, esi = 0, eax = 0, ebx = 0, ecx = 0, edx = 0, ebp = 0, eip = 0, cs = 0,
        eflags = 0, esp = 0, ss = 0;

  std::array<STrapReportRegister, trap_report::kRegisterCount> registers{};
  std::vector<STrapReportMemory> memory;
};

// What reading a file gave.
enum class TrapReportRead {
  kOk,
  kEmpty,       // a file of 0 bytes: a second report attempt ended the process first
  kNotAReport,  // the bytes do not have the layout of a report
  kCutShort,    // a report that ends inside a block
};

// Parses the bytes of a report file into *report. Never reads past the bytes it is
// given. On anything but kOk, *why says what is wrong, for a person.
TrapReportRead TgReadTrapReport(std::span<const BYTE> bytes, STrapReport* report, std::string* why);

// The report as a person reads it: date and time, program and command line, the
// exception by name and number with its parameters, the chain innermost first with
// the values, the registers, the module with the address relative to it and the
// addr2line command that resolves it, the system values and a hex dump of each
// memory block.
std::string TgTrapReportText(const STrapReport& report);

// The name of an exception number ("access violation"), "" when unknown.
const char* TgExceptionName(ULONG number);
