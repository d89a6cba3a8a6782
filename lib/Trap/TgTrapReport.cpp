// The trap report DDhhmmss.EXC. It is written from inside the exception
// dispatcher (or DosRaiseException), so everything here is async-signal-safe: the
// blocks are formatted on the stack, the file is written with raw system calls,
// and the platform calls used are the async-signal-safe ones. Layouts in
// TrapReportLayout.h.
#include "lib/Trap/TgTrapReport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lib/Trap/TgFindArgWord.h"
#include "lib/Trap/TrapAreas.h"
#include "lib/Trap/TrapReportLayout.h"
#include "platform/info.h"
#include "platform/memory.h"
#include "platform/memsnapshot.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/reportfile.h"

namespace {

namespace R = trap_report;

// The number of the thread that got the last report (0: none yet). Read and
// written under the trap lock, or after its time-out.
std::atomic<ULONG> lastReportThread{0};

// The delivery of an exception (PlatformDeliveryNumber) that got this thread's
// last report: the records further out that are consulted for the same delivery
// pass it on without a report of their own.
thread_local std::uint64_t reportedDelivery = 0;

// The place of the report: the program path up to its last "/" (the program's
// folder) followed by the name DDhhmmss.EXC, or the bare name (the current
// folder) when the path holds no "/". False when it does not fit.
constexpr std::size_t kPathRoom = 4096 + 16;
bool ReportPath(const char* program, const DATETIME& time, char (&path)[kPathRoom]) {
  std::size_t folder = 0;
  for (std::size_t i = 0; program[i] != '\0'; ++i) {
    if (program[i] == '/') folder = i + 1;
  }
  constexpr std::size_t kNameLength = 12;  // DDhhmmss.EXC
  if (folder + kNameLength + 1 > kPathRoom) return false;
  for (std::size_t i = 0; i < folder; ++i) path[i] = program[i];
  char* name = path + folder;
  const unsigned parts[4] = {time.day, time.hours, time.minutes, time.seconds};
  for (int i = 0; i < 4; ++i) {
    name[2 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
    name[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
  }
  const char extension[] = ".EXC";
  for (int i = 0; i < 5; ++i) name[8 + i] = extension[i];
  return true;
}

PlatformReportFile CreateReport(const char* program, const DATETIME& time) {
  char path[kPathRoom];
  if (!ReportPath(program, time, path)) return PLATFORM_NO_REPORT_FILE;
  return PlatformCreateReportFile(path);
}

// Buffered writing into the report file; results are not looked at (a full disk
// leaves a short file).
class CReportOut {
public:
  explicit CReportOut(PlatformReportFile file) : m_file(file) {}
  ~CReportOut() { Flush(); }
  CReportOut(const CReportOut&) = delete;
  CReportOut& operator=(const CReportOut&) = delete;

  void Bytes(const void* data, std::size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
      if (m_used == sizeof m_buffer) Flush();
      std::size_t part = sizeof m_buffer - m_used < size ? sizeof m_buffer - m_used : size;
      for (std::size_t i = 0; i < part; ++i) m_buffer[m_used + i] = p[i];
      m_used += part;
      p += part;
      size -= part;
    }
  }
  void Word(std::uint64_t value) {
    CByteImage<4> word;
    word.Put32(0, value);
    Bytes(word.Bytes(), word.kSize);
  }
  // A block: its length, then its bytes.
  template <std::size_t N>
  void Block(const CByteImage<N>& image) {
    Word(N);
    Bytes(image.Bytes(), N);
  }
  // size bytes copied by the system from address.
  void Memory(std::uintptr_t address, std::size_t size) {
    Flush();
    PlatformWriteReportMemory(m_file, address, size);
  }
  void Flush() {
    if (m_used > 0) PlatformWriteReportFile(m_file, m_buffer, m_used);
    m_used = 0;
  }

private:
  PlatformReportFile m_file;
  BYTE m_buffer[2048];
  std::size_t m_used = 0;
};

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

CByteImage<R::Header::kSize> Header(const DATETIME& time, const TIB& tib, const PIB& pib, const CTrapFrame& frame) {
  namespace H = R::Header;
  namespace D = R::DateTime;
  CByteImage<H::kSize> header;
  header.Put32(H::kFormat, R::kFormatNumber);
  header.Put8(H::kDateTime + D::kHours, time.hours);
  header.Put8(H::kDateTime + D::kMinutes, time.minutes);
  header.Put8(H::kDateTime + D::kSeconds, time.seconds);
  header.Put8(H::kDateTime + D::kHundredths, time.hundredths);
  header.Put8(H::kDateTime + D::kDay, time.day);
  header.Put8(H::kDateTime + D::kMonth, time.month);
  header.Put16(H::kDateTime + D::kYear, time.year);
  header.Put16(H::kDateTime + D::kTimeZone, static_cast<USHORT>(time.timezone));
  header.Put8(H::kDateTime + D::kWeekday, time.weekday);
  ULONG values[H::kSysValueCount] = {};
  DosQuerySysInfo(1, H::kSysValueCount, values, sizeof values);
  for (std::size_t i = 0; i < H::kSysValueCount; ++i) header.Put32(H::kSysValues + 4 * i, values[i]);
  header.Put32(H::kStackLow, Address(tib.tib_pstack));
  header.Put32(H::kStackEnd, Address(tib.tib_pstacklimit));
  header.Put32(H::kThread, tib.tib_ordinal);
  header.Put32(H::kPriority, tib.tib_priority);
  header.Put32(H::kProcess, pib.pib_ulpid);
  header.Put32(H::kParent, pib.pib_ulppid);
  header.Put8(H::kValuesPresent, frame.HasValues() ? 1 : 0);
  for (int i = 0; i < 4; ++i) header.Put32(H::kValues + 4 * static_cast<std::size_t>(i), frame.Value(i + 1));
  return header;
}

CByteImage<R::Module::kSize> ModuleBlock(std::uintptr_t eip) {
  namespace M = R::Module;
  CByteImage<M::kSize> block;
  std::uintptr_t handle = 0;
  ULONG object = 0;
  std::uintptr_t offset = 0;
  char path[M::kPathSize] = {};
  if (DosQueryModFromEIP(&handle, &object, M::kPathSize, path, &offset, eip) == NO_ERROR) {
    block.Put32(M::kHandle, handle);
    block.Put32(M::kObject, object);
    block.Put32(M::kOffset, offset);
    block.PutBytes(M::kPath, path, M::kPathSize);
  }
  return block;
}

// The command line as the system keeps it: program name, NUL, argument text,
// NUL, and the empty string that ends the list; all of it, final NUL included.
void CommandLineBlock(CReportOut& out, const char* command) {
  std::size_t length = 0;
  if (command != nullptr) {
    for (int string = 0; string < 2; ++string) {
      while (command[length] != '\0') ++length;
      ++length;
    }
    ++length;
  }
  out.Word(length);
  out.Bytes(command, length);
}

CByteImage<R::Exception::kSize> ExceptionBlock(const EXCEPTIONREPORTRECORD& report) {
  namespace E = R::Exception;
  CByteImage<E::kSize> block;
  block.Put32(E::kNumber, report.ExceptionNum);
  block.Put32(E::kFlags, report.fHandlerFlags);
  block.Put32(E::kNested, Address(report.NestedExceptionReportRecord));
  block.Put32(E::kAddress, Address(report.ExceptionAddress));
  block.Put32(E::kParameterCount, report.cParameters);
  for (std::size_t i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
    block.Put32(E::kParameters + 4 * i, report.ExceptionInfo[i]);
  }
  return block;
}

bool EndOfChain(const EXCEPTIONREGISTRATIONRECORD* record) {
  const std::uintptr_t link = Address(record);
  return link < 10 || link == ~std::uintptr_t{0} || link == 0xFFFFFFFFu;
}

// One entry per record outward from the acting one; a record of another
// component gives 18 zero bytes and no name.
void ChainEntries(CReportOut& out, const CTrapFrame& frame) {
  namespace C = R::ChainEntry;
  for (const EXCEPTIONREGISTRATIONRECORD* record = frame.prev_structure; !EndOfChain(record);
       record = record->prev_structure) {
    CByteImage<C::kSize> entry;
    std::size_t nameLength = 0;
    const CTrapFrame* named = nullptr;
    if (record->ExceptionHandler == &TgTrapHandler) {
      named = static_cast<const CTrapFrame*>(record);
      entry.Put8(C::kValuesPresent, named->HasValues() ? 1 : 0);
      for (int i = 0; i < 4; ++i) entry.Put32(C::kValues + 4 * static_cast<std::size_t>(i), named->Value(i + 1));
      while (named->Name()[nameLength] != '\0') ++nameLength;
      ++nameLength;
      entry.Put8(C::kNameLength, static_cast<ULONG>(nameLength));
    }
    out.Block(entry);
    if (named != nullptr) out.Bytes(named->Name(), nameLength);
  }
}

CByteImage<R::Context::kSize> ContextBlock(const CONTEXTRECORD& c) {
  namespace X = R::Context;
  CByteImage<X::kSize> block;
  block.Put32(X::kFlags, c.ContextFlags);
  for (std::size_t i = 0; i < 7; ++i) block.Put32(X::kFloatEnvironment + 4 * i, c.ctx_env[i]);
  block.PutBytes(X::kFloatRegisters, c.ctx_fpregs, sizeof c.ctx_fpregs);
  const struct {
    std::size_t offset;
    std::uintptr_t value;
  } slots[] = {{X::kGs, c.ctx_SegGs},   {X::kFs, c.ctx_SegFs},      {X::kEs, c.ctx_SegEs},   {X::kDs, c.ctx_SegDs},
               {X::kEdi, c.ctx_RegEdi}, {X::kEsi, c.ctx_RegEsi},    {X::kEax, c.ctx_RegEax}, {X::kEbx, c.ctx_RegEbx},
               {X::kEcx, c.ctx_RegEcx}, {X::kEdx, c.ctx_RegEdx},    {X::kEbp, c.ctx_RegEbp}, {X::kEip, c.ctx_RegEip},
               {X::kCs, c.ctx_SegCs},   {X::kEFlags, c.ctx_EFlags}, {X::kEsp, c.ctx_RegEsp}, {X::kSs, c.ctx_SegSs}};
  for (const auto& slot : slots) block.Put32(slot.offset, slot.value);
  return block;
}

// The register table, and the 20 memory areas found on the way (0: none).
CByteImage<R::kRegisterTableSize> RegistersAndAreas(const CONTEXTRECORD& c, const TIB& tib, const CTrapFrame& frame,
                                                    std::uintptr_t (&areas)[R::kAreaCount]) {
  namespace G = R::Register;
  CByteImage<R::kRegisterTableSize> table;
  const std::uintptr_t values[R::kRegisterCount] = {c.ctx_RegEax, c.ctx_RegEbx, c.ctx_RegEcx,
                                                    c.ctx_RegEdx, c.ctx_RegEsi, c.ctx_RegEdi,
                                                    c.ctx_RegEip, c.ctx_RegEsp, c.ctx_RegEbp};
  for (std::size_t i = 0; i < R::kRegisterCount; ++i) {
    const std::size_t at = i * G::kSize;
    table.PutBytes(at + G::kName, R::kRegisterNames[i], 4);
    table.Put32(at + G::kValue, values[i]);
    STrapMemoryInfo info;
    areas[i] = TgTrapDataStart(values[i], &info);
    table.Put32(at + G::kRunSize, info.runSize);
    table.Put32(at + G::kBase, info.base);
    table.Put32(at + G::kBaseRunSize, info.baseRunSize);
    table.Put32(at + G::kFlags, info.flags);
    table.Put32(at + G::kResult, info.result);
  }
  areas[9] = TgTrapDataStart(Address(tib.tib_pstack), nullptr);
  const std::uintptr_t paged[8] = {c.ctx_RegEax, c.ctx_RegEbx, c.ctx_RegEcx, c.ctx_RegEdx,
                                   c.ctx_RegEsi, c.ctx_RegEdi, c.ctx_RegEsp, c.ctx_RegEbp};
  for (std::size_t i = 0; i < 8; ++i) areas[10 + i] = paged[i] & ~std::uintptr_t{PLATFORM_PAGE_SIZE - 1};
  if (frame.HasValues()) {
    areas[18] = TgTrapDataStart(frame.Value(3), nullptr);
    areas[19] = TgTrapDataStart(frame.Value(4), nullptr);
  }
  for (std::size_t i = 1; i < R::kAreaCount; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (areas[i] == areas[j]) {
        areas[i] = 0;
        break;
      }
    }
  }
  return table;
}

// One memory block per area that is committed, readable and not executable:
// the size n is fixed first (the run from the start, cut to 65536), then the
// system copies the n bytes.
void MemoryBlocks(CReportOut& out, const std::uintptr_t (&areas)[R::kAreaCount]) {
  namespace M = R::Memory;
  for (std::uintptr_t start : areas) {
    if (start == 0) continue;
    ULONG run = 0xFFFFFFFFu;
    ULONG flags = 0;
    if (DosQueryMem(reinterpret_cast<const void*>(start), &run, &flags) != NO_ERROR || !TgTrapReadableData(flags)) {
      continue;
    }
    const ULONG n = run < M::kMaxData ? run : static_cast<ULONG>(M::kMaxData);
    CByteImage<M::kData> head;
    head.Put32(M::kLength, n + M::kData);
    head.Put32(M::kRunSize, run);
    head.Put32(M::kStart, start);
    out.Bytes(head.Bytes(), head.kSize);
    out.Memory(start, n);
  }
}

void Melody() {
  const ULONG tones[][2] = {{2000, 30}, {3000, 30}, {4000, 60}, {3000, 30}, {2000, 30}};
  for (const auto& tone : tones) DosBeep(tone[0], tone[1]);
  PlatformSleepMs(30);
}

}  // namespace

void TgWriteTrapReport(EXCEPTIONREPORTRECORD* report, CTrapFrame* frame, CONTEXTRECORD* context) {
  // One report per exception: a record further out than the one that wrote this
  // delivery's report passes it on.
  const std::uint64_t delivery = PlatformDeliveryNumber();
  if (delivery != 0 && delivery == reportedDelivery) return;
  const CONTEXTRECORD none{};
  const CONTEXTRECORD& registers = context != nullptr ? *context : none;
  const bool dump = TgFindArgWord(TgArgumentText(), "/ExcDump") == 1;
  DATETIME time{};
  DosGetDateTime(&time);
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  const char* program = pib->pib_pchcmd != nullptr ? pib->pib_pchcmd : "";

  PlatformReportFile file = CreateReport(program, time);
  if (file == PLATFORM_NO_REPORT_FILE) {
    // The same folder, named from a fresh reading of the time.
    DATETIME again{};
    DosGetDateTime(&again);
    file = CreateReport(program, again);
  }
  if (file == PLATFORM_NO_REPORT_FILE) return;
  reportedDelivery = delivery;

  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  // A second report for a thread: the abnormal end, leaving the new file empty.
  if (lastReportThread.load() == tib->tib_ordinal) PlatformExitProcess(3);
  lastReportThread.store(tib->tib_ordinal);

  {
    CReportOut out(file);
    out.Block(Header(time, *tib, *pib, *frame));
    out.Block(ModuleBlock(registers.ctx_RegEip));
    CommandLineBlock(out, pib->pib_pchcmd);
    out.Block(ExceptionBlock(*report));
    CByteImage<R::kHandlingRecordSize> handling;
    const TgTrapImage image = frame->Image();
    handling.PutBytes(0, image.data(), image.size());
    out.Block(handling);
    ChainEntries(out, *frame);
    out.Block(ContextBlock(registers));

    // Thousands of page queries follow: from one reading of the mappings.
    const bool snapshot = PlatformBeginMemorySnapshot();
    std::uintptr_t areas[R::kAreaCount] = {};
    out.Block(RegistersAndAreas(registers, *tib, *frame, areas));
    if (dump) MemoryBlocks(out, areas);
    if (snapshot) PlatformEndMemorySnapshot();
  }
  PlatformCloseReportFile(file);
  Melody();
}
