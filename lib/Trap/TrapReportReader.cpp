// Parsing a trap report: a cursor over the bytes that checks every length before
// it reads.
#include "lib/Trap/TrapReportReader.h"

#include <cstdint>

namespace {

namespace R = trap_report;

// Assembles the word byte by byte, so p needs no alignment and the host's byte order does not
// matter: 94 00 00 00 in hex gives 148.
ULONG Get32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}
USHORT Get16(const BYTE* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }

// Text up to the first NUL within size bytes.
std::string Text(const BYTE* p, std::size_t size) {
  std::size_t length = 0;
  while (length < size && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

std::string Number(std::size_t n) { return std::to_string(n); }

// m_at never passes the end, because only Take moves it and only after its check, so Left() cannot
// wrap. A copy has its own position and can look ahead without moving the original.
class CCursor {
public:
  explicit CCursor(std::span<const BYTE> bytes) : m_bytes(bytes) {}

  std::size_t Offset() const { return m_at; }
  std::size_t Left() const { return m_bytes.size() - m_at; }
  bool AtEnd() const { return m_at == m_bytes.size(); }

  // The next size bytes, or null (and nothing consumed) when fewer are left.
  const BYTE* Take(std::size_t size) {
    // Compares with what is left instead of adding size to m_at, a sum that could overflow for a
    // huge size.
    if (Left() < size) return nullptr;
    const BYTE* p = m_bytes.data() + m_at;
    m_at += size;
    return p;
  }
  // The next word without consuming it; false when fewer than 4 bytes are left.
  bool Peek32(ULONG* value) const {
    if (Left() < 4) return false;
    *value = Get32(m_bytes.data() + m_at);
    return true;
  }

private:
  std::span<const BYTE> m_bytes;
  std::size_t m_at = 0;
};

// Indexed by block number, which starts at 1, so entry 0 is only a placeholder.
const char* const kBlockNames[] = {
    "",        "header",         "module",      "command line", "exception", "handling record", "chain entry",
    "context", "register table", "memory block"};

// Fills the report in file order. A step that fails sets m_why and m_result before it returns, and
// Run hands that result on; the fields read up to then stay in the report.
class CParser {
public:
  CParser(std::span<const BYTE> bytes, STrapReport* report, std::string* why)
      : m_in(bytes), m_report(*report), m_why(*why) {}

  TrapReportRead Run() {
    if (m_in.AtEnd()) {
      m_why =
          "empty report file: a second exception on a thread that already had its report ended the "
          "process (exit status 3) before anything was written";
      return TrapReportRead::kEmpty;
    }
    const BYTE* p = nullptr;
    ULONG length = 0;
    // The header's length and format number tell a report from other files.
    if (!m_in.Peek32(&length)) return NotAReport("it has only " + Number(m_in.Left()) + " bytes");
    if (length != R::Header::kSize) return NotAReport("its first word is " + Number(length) + ", not 148");
    // The format number is read through a copy because Block below still has to find the length
    // field. With fewer than 8 bytes the test is skipped and Block reports the header as cut
    // short.
    if (m_in.Left() >= R::kLengthField + 4) {
      CCursor format = m_in;
      format.Take(R::kLengthField);
      ULONG number = 0;
      format.Peek32(&number);
      if (number != R::kFormatNumber) return NotAReport("its format number is " + Number(number) + ", not 8");
    }
    if ((p = Block(1, R::Header::kSize)) == nullptr) return Failure();
    Header(p);
    if ((p = Block(2, R::Module::kSize)) == nullptr) return Failure();
    Module(p);
    if (!CommandLine()) return Failure();
    if ((p = Block(4, R::Exception::kSize)) == nullptr) return Failure();
    Exception(p);
    if ((p = Block(5, R::kHandlingRecordSize)) == nullptr) return Failure();
    for (std::size_t i = 0; i < R::kHandlingRecordSize; ++i) m_report.handlingRecord[i] = p[i];
    m_report.handlingName = Text(p + trap_image::kName, kTrapNameSize);
    // The file holds no count of chain entries. A next length of 18 means another entry; anything
    // else, normally the context's 176, ends the chain and is left unconsumed for Block to check.
    while (m_in.Peek32(&length) && length == R::ChainEntry::kSize) {
      if (!ChainEntry()) return Failure();
    }
    if ((p = Block(7, R::Context::kSize)) == nullptr) return Failure();
    Context(p);
    if ((p = Block(8, R::kRegisterTableSize)) == nullptr) return Failure();
    Registers(p);
    // Memory blocks run to the end of the file and there may be none. Even one stray byte after
    // the last block enters MemoryBlock and fails there as cut short.
    while (!m_in.AtEnd()) {
      if (!MemoryBlock()) return Failure();
    }
    return TrapReportRead::kOk;
  }

private:
  TrapReportRead NotAReport(const std::string& why) {
    m_why = "not a trap report: " + why;
    m_result = TrapReportRead::kNotAReport;
    return m_result;
  }
  TrapReportRead CutShort(int number) {
    // Offset plus what is left is the size of the whole input, so the message names where the file
    // ends and not where the block began.
    m_why = "report cut short: it ends at byte " + Number(m_in.Offset() + m_in.Left()) + " inside its " +
            kBlockNames[number] + " (block " + Number(static_cast<std::size_t>(number)) + ")";
    m_result = TrapReportRead::kCutShort;
    return m_result;
  }
  // Meaningful only after a step has failed, since m_result is not updated on success.
  TrapReportRead Failure() const { return m_result; }

  // A block of the given length: its length field, checked, then its bytes; null
  // (and m_result set) otherwise.
  const BYTE* Block(int number, std::size_t size) {
    const std::size_t at = m_in.Offset();
    ULONG length = 0;
    if (!m_in.Peek32(&length)) {
      CutShort(number);
      return nullptr;
    }
    // The length is compared before the remaining bytes are, so a wrong length means not a report
    // even if the file also ends early. Cut short is kept for blocks whose length field is right.
    if (length != size) {
      NotAReport(std::string("its ") + kBlockNames[number] + " (block " + Number(static_cast<std::size_t>(number)) +
                 ") at byte " + Number(at) + " has length " + Number(length) + ", not " + Number(size));
      return nullptr;
    }
    if (m_in.Left() < R::kLengthField + size) {
      CutShort(number);
      return nullptr;
    }
    m_in.Take(R::kLengthField);
    // Recorded only once the whole block is known to be there, with the offset of its length
    // field. The Take that follows therefore cannot return null.
    m_report.blocks.push_back({number, at, length});
    return m_in.Take(size);
  }

  void Header(const BYTE* p) {
    namespace H = R::Header;
    namespace D = R::DateTime;
    STrapReport& r = m_report;
    r.format = Get32(p + H::kFormat);
    const BYTE* t = p + H::kDateTime;
    r.hours = t[D::kHours];
    r.minutes = t[D::kMinutes];
    r.seconds = t[D::kSeconds];
    r.hundredths = t[D::kHundredths];
    r.day = t[D::kDay];
    r.month = t[D::kMonth];
    r.year = Get16(t + D::kYear);
    // The cast restores the sign: 0xFFC4 becomes -60, local time one hour ahead of UTC.
    r.timeZone = static_cast<SHORT>(Get16(t + D::kTimeZone));
    r.weekday = t[D::kWeekday];
    for (std::size_t i = 0; i < H::kSysValueCount; ++i) r.sysValues[i] = Get32(p + H::kSysValues + 4 * i);
    r.stackLow = Get32(p + H::kStackLow);
    r.stackEnd = Get32(p + H::kStackEnd);
    r.thread = Get32(p + H::kThread);
    r.priority = Get32(p + H::kPriority);
    r.process = Get32(p + H::kProcess);
    r.parent = Get32(p + H::kParent);
    r.valuesPresent = p[H::kValuesPresent];
    for (std::size_t i = 0; i < 4; ++i) r.values[i] = Get32(p + H::kValues + 4 * i);
  }

  void Module(const BYTE* p) {
    namespace M = R::Module;
    m_report.moduleHandle = Get32(p + M::kHandle);
    m_report.moduleObject = Get32(p + M::kObject);
    m_report.moduleOffset = Get32(p + M::kOffset);
    m_report.modulePath = Text(p + M::kPath, M::kPathSize);
  }

  // Program name, NUL, argument text, NUL, and the final NUL of the list.
  bool CommandLine() {
    const std::size_t at = m_in.Offset();
    ULONG length = 0;
    if (!m_in.Peek32(&length)) {
      CutShort(3);
      return false;
    }
    // Peek32 has shown that at least 4 bytes are left, so the subtraction cannot wrap.
    if (m_in.Left() - R::kLengthField < length) {
      CutShort(3);
      return false;
    }
    m_in.Take(R::kLengthField);
    const BYTE* p = m_in.Take(length);
    m_report.blocks.push_back({3, at, length});
    m_report.program = Text(p, length);
    // Skips the program name and its NUL. An empty block gives rest 1, which is not below length
    // 0, so no argument text is looked for.
    const std::size_t rest = m_report.program.size() + 1;
    if (rest < length) m_report.arguments = Text(p + rest, length - rest);
    // The 2 covers the NUL of the arguments and the final one. Program "a" with argument "b" needs
    // 2 + 1 + 2 = 5 bytes, and with no arguments 4. The length test comes first, so p[length - 1]
    // is not evaluated for an empty block.
    if (length < rest + m_report.arguments.size() + 2 || p[length - 1] != 0) {
      NotAReport("its command line (block 3) at byte " + Number(at) + " is not two strings and an empty one");
      return false;
    }
    return true;
  }

  void Exception(const BYTE* p) {
    namespace E = R::Exception;
    STrapReport& r = m_report;
    r.exceptionNumber = Get32(p + E::kNumber);
    r.handlerFlags = Get32(p + E::kFlags);
    r.nested = Get32(p + E::kNested);
    r.exceptionAddress = Get32(p + E::kAddress);
    r.parameterCount = Get32(p + E::kParameterCount);
    // All four slots are copied whatever the count says, and the count itself is kept as found, so
    // it can be larger than 4.
    for (std::size_t i = 0; i < 4; ++i) r.parameters[i] = Get32(p + E::kParameters + 4 * i);
  }

  bool ChainEntry() {
    namespace C = R::ChainEntry;
    // Covers the 18 fixed bytes only. The name behind them is taken separately and is not part of
    // the length recorded in blocks.
    const BYTE* p = Block(6, C::kSize);
    if (p == nullptr) return false;
    STrapReportChainEntry entry;
    entry.valuesPresent = p[C::kValuesPresent];
    for (std::size_t i = 0; i < 4; ++i) entry.values[i] = Get32(p + C::kValues + 4 * i);
    entry.nameLength = p[C::kNameLength];
    entry.library = entry.nameLength != 0;
    if (entry.nameLength != 0) {
      // The length is a single byte and includes the NUL, so a name has at most 254 characters;
      // "ab" is stored with length 3.
      const BYTE* name = m_in.Take(entry.nameLength);
      if (name == nullptr) {
        CutShort(6);
        return false;
      }
      entry.name = Text(name, entry.nameLength);
    }
    m_report.chain.push_back(entry);
    return true;
  }

  void Context(const BYTE* p) {
    namespace X = R::Context;
    STrapReport& r = m_report;
    r.contextFlags = Get32(p + X::kFlags);
    for (std::size_t i = 0; i < 7; ++i) r.floatEnvironment[i] = Get32(p + X::kFloatEnvironment + 4 * i);
    for (std::size_t i = 0; i < 80; ++i) r.floatRegisters[i] = p[X::kFloatRegisters + i];
    r.gs = Get32(p + X::kGs);
    r.fs = Get32(p + X::kFs);
    r.es = Get32(p + X::kEs);
    r.ds = Get32(p + X::kDs);
    r.edi = Get32(p + X::kEdi);
    r.esi = Get32(p + X::kEsi);
    r.eax = Get32(p + X::kEax);
    r.ebx = Get32(p + X::kEbx);
    r.ecx = Get32(p + X::kEcx);
    r.edx = Get32(p + X::kEdx);
    r.ebp = Get32(p + X::kEbp);
    r.eip = Get32(p + X::kEip);
    r.cs = Get32(p + X::kCs);
    r.eflags = Get32(p + X::kEFlags);
    r.esp = Get32(p + X::kEsp);
    r.ss = Get32(p + X::kSs);
  }

  void Registers(const BYTE* p) {
    namespace G = R::Register;
    // Descriptions lie back to back, 28 bytes each, so the eighth, at index 7, starts at byte 196.
    // The names come from the file and are not compared with kRegisterNames.
    for (std::size_t i = 0; i < R::kRegisterCount; ++i) {
      const BYTE* d = p + i * G::kSize;
      STrapReportRegister& reg = m_report.registers[i];
      reg.name = Text(d + G::kName, 4);
      reg.value = Get32(d + G::kValue);
      reg.runSize = Get32(d + G::kRunSize);
      reg.base = Get32(d + G::kBase);
      reg.baseRunSize = Get32(d + G::kBaseRunSize);
      reg.flags = Get32(d + G::kFlags);
      reg.result = Get32(d + G::kResult);
    }
  }

  // Its length counts itself: 12 bytes of head, then length - 12 data bytes.
  bool MemoryBlock() {
    namespace M = R::Memory;
    const std::size_t at = m_in.Offset();
    ULONG length = 0;
    // The 12 bytes of head must be present before the length is judged, so a shorter tail is
    // reported as cut short whatever its first word says.
    if (!m_in.Peek32(&length) || m_in.Left() < M::kData) {
      CutShort(9);
      return false;
    }
    // Testing the lower bound first keeps the subtraction from wrapping. A length of exactly 12 is
    // accepted and gives a block without data.
    if (length < M::kData || length - M::kData > M::kMaxData) {
      NotAReport("its memory block at byte " + Number(at) + " has length " + Number(length) + ", outside 12 to 65548");
      return false;
    }
    if (m_in.Left() < length) {
      CutShort(9);
      return false;
    }
    // Takes the length field along with the rest, unlike Block, because this length includes it;
    // the offsets in Memory count from there.
    const BYTE* p = m_in.Take(length);
    m_report.blocks.push_back({9, at, length});
    STrapReportMemory block;
    block.runSize = Get32(p + M::kRunSize);
    block.start = Get32(p + M::kStart);
    block.data.assign(p + M::kData, p + length);
    m_report.memory.push_back(std::move(block));
    return true;
  }

  CCursor m_in;
  STrapReport& m_report;
  std::string& m_why;
  TrapReportRead m_result = TrapReportRead::kNotAReport;
};

}  // namespace

// Neither report nor why may be null. Both are reset first, so a reused report keeps nothing from
// an earlier file. Strings and data are copied out, so bytes need not outlive the call.
TrapReportRead TgReadTrapReport(std::span<const BYTE> bytes, STrapReport* report, std::string* why) {
  *report = STrapReport{};
  why->clear();
  return CParser(bytes, report, why).Run();
}
