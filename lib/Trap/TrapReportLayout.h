// The byte layout of the trap report file DDhhmmss.EXC, shared by its writer and
// its reader. All numbers are little-endian; addresses are written as their low 32
// bits. Every block but the memory blocks and the names behind the chain entries
// is a 32-bit length (not counting itself) followed by that many bytes:
//
//   1 header (148)  2 module (273)  3 command line (n)  4 exception (36)
//   5 handling record (68)  6 chain entries (18 each, each followed by its name)
//   7 context (176)  8 register table (252)  9 memory blocks (only with "/ExcDump")
//
// A memory block is its length n + 12 (counting itself), the size of the memory
// run from its start (before the cut), the start address, then n <= 65536 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lib/Trap/CTrapFrame.h"
#include "platform/types.h"

// A fixed little-endian byte layout of N bytes.
template <std::size_t N>
class CByteImage {
public:
  static constexpr std::size_t kSize = N;

  BYTE* Bytes() { return m_bytes.data(); }
  const BYTE* Bytes() const { return m_bytes.data(); }

  void Put8(std::size_t offset, ULONG v) { m_bytes[offset] = static_cast<BYTE>(v); }
  void Put16(std::size_t offset, ULONG v) {
    m_bytes[offset] = static_cast<BYTE>(v);
    m_bytes[offset + 1] = static_cast<BYTE>(v >> 8);
  }
  void Put32(std::size_t offset, std::uint64_t v) {  // the low 32 bits
    for (std::size_t i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<BYTE>(v >> (8 * i));
  }
  void PutBytes(std::size_t offset, const void* data, std::size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    for (std::size_t i = 0; i < size; ++i) m_bytes[offset + i] = p[i];
  }

private:
  std::array<BYTE, N> m_bytes{};
};

namespace trap_report {

inline constexpr ULONG kFormatNumber = 8;
inline constexpr std::size_t kLengthField = 4;

// Block 1, the header.
namespace Header {
inline constexpr std::size_t kFormat = 0;
inline constexpr std::size_t kDateTime = 4;  // the 11 bytes below
inline constexpr std::size_t kSysValues = 15;
inline constexpr std::size_t kSysValueCount = 23;
inline constexpr std::size_t kStackLow = 107;
inline constexpr std::size_t kStackEnd = 111;
inline constexpr std::size_t kThread = 115;
inline constexpr std::size_t kPriority = 119;
inline constexpr std::size_t kProcess = 123;
inline constexpr std::size_t kParent = 127;
inline constexpr std::size_t kValuesPresent = 131;
inline constexpr std::size_t kValues = 132;
inline constexpr std::size_t kSize = 148;
}  // namespace Header

// The date and time inside the header, relative to Header::kDateTime.
namespace DateTime {
inline constexpr std::size_t kHours = 0;
inline constexpr std::size_t kMinutes = 1;
inline constexpr std::size_t kSeconds = 2;
inline constexpr std::size_t kHundredths = 3;
inline constexpr std::size_t kDay = 4;
inline constexpr std::size_t kMonth = 5;
inline constexpr std::size_t kYear = 6;      // 16 bits
inline constexpr std::size_t kTimeZone = 8;  // signed 16 bits: minutes, UTC minus local time
inline constexpr std::size_t kWeekday = 10;  // 0 = Sunday
inline constexpr std::size_t kSize = 11;
}  // namespace DateTime

// Block 2, the module of the context's instruction pointer.
namespace Module {
inline constexpr std::size_t kHandle = 0;
inline constexpr std::size_t kObject = 4;
inline constexpr std::size_t kOffset = 8;
inline constexpr std::size_t kPath = 12;
inline constexpr std::size_t kPathSize = 261;
inline constexpr std::size_t kSize = 273;
}  // namespace Module

// Block 4, the exception report record.
namespace Exception {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kNested = 8;
inline constexpr std::size_t kAddress = 12;
inline constexpr std::size_t kParameterCount = 16;
inline constexpr std::size_t kParameters = 20;
inline constexpr std::size_t kSize = 36;
}  // namespace Exception

// Block 5 is the record's image (trap_image, 68 bytes).
inline constexpr std::size_t kHandlingRecordSize = trap_image::kSize;

// Block 6, one chain entry; its name follows without a length field.
namespace ChainEntry {
inline constexpr std::size_t kValuesPresent = 0;
inline constexpr std::size_t kValues = 1;
inline constexpr std::size_t kNameLength = 17;  // n, the name's length with its NUL; 0 for a foreign record
inline constexpr std::size_t kSize = 18;
}  // namespace ChainEntry

// Block 7, the context record.
namespace Context {
inline constexpr std::size_t kFlags = 0;
inline constexpr std::size_t kFloatEnvironment = 4;  // 7 words
inline constexpr std::size_t kFloatRegisters = 32;   // 8 registers of 10 bytes
inline constexpr std::size_t kGs = 112;
inline constexpr std::size_t kFs = 116;
inline constexpr std::size_t kEs = 120;
inline constexpr std::size_t kDs = 124;
inline constexpr std::size_t kEdi = 128;
inline constexpr std::size_t kEsi = 132;
inline constexpr std::size_t kEax = 136;
inline constexpr std::size_t kEbx = 140;
inline constexpr std::size_t kEcx = 144;
inline constexpr std::size_t kEdx = 148;
inline constexpr std::size_t kEbp = 152;
inline constexpr std::size_t kEip = 156;
inline constexpr std::size_t kCs = 160;
inline constexpr std::size_t kEFlags = 164;
inline constexpr std::size_t kEsp = 168;
inline constexpr std::size_t kSs = 172;
inline constexpr std::size_t kSize = 176;
}  // namespace Context

// Block 8, nine register descriptions.
namespace Register {
inline constexpr std::size_t kName = 0;  // three letters and a NUL
inline constexpr std::size_t kValue = 4;
inline constexpr std::size_t kRunSize = 8;
inline constexpr std::size_t kBase = 12;
inline constexpr std::size_t kBaseRunSize = 16;
inline constexpr std::size_t kFlags = 20;
inline constexpr std::size_t kResult = 24;
inline constexpr std::size_t kSize = 28;
}  // namespace Register
inline constexpr std::size_t kRegisterCount = 9;
inline constexpr std::size_t kRegisterTableSize = kRegisterCount * Register::kSize;
// In table order.
inline constexpr const char* kRegisterNames[kRegisterCount] = {"EAX", "EBX", "ECX", "EDX", "ESI",
                                                               "EDI", "EIP", "ESP", "EBP"};

// Block 9, one memory block; its length field counts itself.
namespace Memory {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kRunSize = 4;
inline constexpr std::size_t kStart = 8;
inline constexpr std::size_t kData = 12;
inline constexpr std::size_t kMaxData = 65536;
}  // namespace Memory

inline constexpr std::size_t kAreaCount = 20;

static_assert(Header::kSysValues - Header::kDateTime == DateTime::kSize);
static_assert(Header::kStackLow - Header::kSysValues == 4 * Header::kSysValueCount);
static_assert(Header::kStackEnd - Header::kStackLow == 4 && Header::kThread - Header::kStackEnd == 4 &&
              Header::kPriority - Header::kThread == 4 && Header::kProcess - Header::kPriority == 4 &&
              Header::kParent - Header::kProcess == 4 && Header::kValuesPresent - Header::kParent == 4);
static_assert(Header::kValues - Header::kValuesPresent == 1 && Header::kSize - Header::kValues == 16);
static_assert(DateTime::kYear + 2 == DateTime::kTimeZone && DateTime::kTimeZone + 2 == DateTime::kWeekday &&
              DateTime::kWeekday + 1 == DateTime::kSize);
static_assert(Module::kPath + Module::kPathSize == Module::kSize);
static_assert(Exception::kParameters + 4 * 4 == Exception::kSize);
static_assert(ChainEntry::kNameLength - ChainEntry::kValues == 16 && ChainEntry::kNameLength + 1 == ChainEntry::kSize);
static_assert(Context::kFloatRegisters - Context::kFloatEnvironment == 7 * 4);
static_assert(Context::kGs - Context::kFloatRegisters == 80);
static_assert(Context::kSs - Context::kGs == 15 * 4 && Context::kSs + 4 == Context::kSize);
static_assert(Register::kResult + 4 == Register::kSize && kRegisterTableSize == 252);

}  // namespace trap_report
