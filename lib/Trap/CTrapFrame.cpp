// Registration records: filling, linking into the thread's chain, removal, the
// trap switches and the report image.
#include "lib/Trap/CTrapFrame.h"

#include <cstring>

#include "lib/Trap/TrapSwitches.h"
#include "platform/mustcomplete.h"

namespace {

// Stores the low four bytes lowest first and drops the rest of a wider address: 0x12345678 becomes
// 78 56 34 12.
void PutLow32(TgTrapImage& image, std::size_t offset, std::uintptr_t value) {
  for (std::size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

std::uintptr_t AddressOf(TgTrapCallback callback) { return reinterpret_cast<std::uintptr_t>(callback); }

}  // namespace

// Sets the members that have no initialiser of their own, so it must run before the record is
// linked: from then on the dispatcher may call the handler, which reads the switches.
void CTrapFrame::Fill(const char* name) {
  prev_structure = nullptr;
  ExceptionHandler = TgTrapHandler;
  std::memcpy(m_switches, kTrapDefaultSwitches, kTrapSwitchBytes);
  std::size_t length = 0;
  if (name != nullptr) {
    while (length < kTrapNameSize - 1 && name[length] != '\0') ++length;
    std::memcpy(m_name, name, length);
  }
  // Clearing the whole tail ends a name cut at 34 characters with a NUL and keeps stale stack
  // bytes out of the report, since Image copies all 35 bytes.
  std::memset(m_name + length, 0, kTrapNameSize - length);
}

CTrapFrame::CTrapFrame(const char* name) {
  Fill(name);
  DosSetExceptionHandler(this);
}

CTrapFrame::CTrapFrame(const char* name, std::uintptr_t value1, std::uintptr_t value2, std::uintptr_t value3,
                       std::uintptr_t value4) {
  // In a must-complete section, so no interrupt sees a record linked but not yet
  // filled.
  PlatformMustCompleteSection section;
  Fill(name);
  DosSetExceptionHandler(this);
  m_value1 = value1;
  m_value2 = value2;
  m_value3 = value3;
  m_value4 = value4;
  // This bit is the mark HasValues reads; the trap report then takes values 3 and 4 as addresses
  // to look up.
  m_switches[0] |= 0x01;
}

CTrapFrame::CTrapFrame(TgTrapCallback callback, std::uintptr_t arg1, std::uintptr_t arg2) {
  PlatformMustCompleteSection section;  // as above
  Fill(nullptr);
  DosSetExceptionHandler(this);
  // TgTrapHandler passes values 3 and 4 to the callback, so the arguments have to go there.
  m_value3 = arg1;
  m_value4 = arg2;
  m_callback = callback;
}

CTrapFrame::~CTrapFrame() { Remove(); }

void CTrapFrame::Remove() {
  // The destructor also comes here, so a record removed early is not unlinked twice.
  if (m_removed != 0) return;
  DosUnsetExceptionHandler(this);
  m_removed = 1;
}

ULONG CTrapFrame::SetTrap(ULONG exceptionCode, ULONG on) {
  std::size_t index = TgTrapSwitchIndex(exceptionCode);
  // The index picks a byte and a bit in it: index 10 is byte 1, mask 0x04.
  BYTE mask = static_cast<BYTE>(1u << (index % 8));
  // Only the low bit counts, so 2 switches off and returns 0.
  if ((on & 1) != 0) {
    m_switches[index / 8] |= mask;
  } else {
    m_switches[index / 8] &= static_cast<BYTE>(~mask);
  }
  return on & 1;
}

bool CTrapFrame::Acts(ULONG exceptionCode) const {
  std::size_t index = TgTrapSwitchIndex(exceptionCode);
  return (m_switches[index / 8] & (1u << (index % 8))) != 0;
}

std::uintptr_t CTrapFrame::Value(int number) const {
  switch (number) {
    case 1: return m_value1;
    case 2: return m_value2;
    case 3: return m_value3;
    case 4: return m_value4;
    default: return 0;
  }
}

// Built field by field because the record in memory holds pointer-sized addresses, while the image
// has 4-byte slots.
TgTrapImage CTrapFrame::Image() const {
  TgTrapImage image{};
  PutLow32(image, trap_image::kLink, reinterpret_cast<std::uintptr_t>(prev_structure));
  PutLow32(image, trap_image::kHandler, reinterpret_cast<std::uintptr_t>(ExceptionHandler));
  std::memcpy(image.data() + trap_image::kName, m_name, kTrapNameSize);
  PutLow32(image, trap_image::kValue1, m_value1);
  PutLow32(image, trap_image::kValue2, m_value2);
  PutLow32(image, trap_image::kValue3, m_value3);
  PutLow32(image, trap_image::kValue4, m_value4);
  PutLow32(image, trap_image::kCallback, AddressOf(m_callback));
  std::memcpy(image.data() + trap_image::kSwitches, m_switches, kTrapSwitchBytes);
  return image;
}
