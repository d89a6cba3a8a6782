// Function registration records: every function creates one with its name as its
// first local object, so the thread's chain of records names its call path,
// innermost first. Each record carries trap switches that say which exceptions
// the trap handler acts on, and either four context words or a callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/exceptions.h"
#include "platform/types.h"

// Callback of a catching record: 0 = resume at the exception, other = pass it on.
using TgTrapCallback = LONG (*)(EXCEPTIONREPORTRECORD* report, std::uintptr_t arg1, std::uintptr_t arg2);

// The record's image as a trap report writes it: fixed little-endian layout,
// addresses as their low 32 bits.
namespace trap_image {
inline constexpr std::size_t kLink = 0;
inline constexpr std::size_t kHandler = 4;
inline constexpr std::size_t kName = 8;
inline constexpr std::size_t kValue1 = 43;
inline constexpr std::size_t kValue2 = 47;
inline constexpr std::size_t kValue3 = 51;
inline constexpr std::size_t kValue4 = 55;
inline constexpr std::size_t kCallback = 59;
inline constexpr std::size_t kSwitches = 63;
inline constexpr std::size_t kSize = 68;
}  // namespace trap_image

inline constexpr std::size_t kTrapNameSize = 35;  // 34 characters and the NUL
inline constexpr std::size_t kTrapSwitchBytes = 5;
using TgTrapImage = std::array<BYTE, trap_image::kSize>;

static_assert(trap_image::kSize == 68);
static_assert(trap_image::kHandler - trap_image::kLink == 4);
static_assert(trap_image::kName - trap_image::kHandler == 4);
static_assert(trap_image::kValue1 - trap_image::kName == kTrapNameSize);
static_assert(trap_image::kValue2 - trap_image::kValue1 == 4 && trap_image::kValue3 - trap_image::kValue2 == 4 &&
              trap_image::kValue4 - trap_image::kValue3 == 4 && trap_image::kCallback - trap_image::kValue4 == 4);
static_assert(trap_image::kSwitches - trap_image::kCallback == 4);
static_assert(trap_image::kSize - trap_image::kSwitches == kTrapSwitchBytes);

// Layout in memory: the chain link and the handler address (the registration
// record the platform walks), then name, values 1 to 4, callback, switches and the
// removed mark, in this order; addresses are pointer-sized.
class CTrapFrame : public EXCEPTIONREGISTRATIONRECORD {
public:
  // Named record.
  explicit CTrapFrame(const char* name);
  // Named record with four context words (values present).
  CTrapFrame(const char* name, std::uintptr_t value1, std::uintptr_t value2, std::uintptr_t value3,
             std::uintptr_t value4);
  // Catching record: no name; arg1 and arg2 are kept as values 3 and 4.
  CTrapFrame(TgTrapCallback callback, std::uintptr_t arg1, std::uintptr_t arg2);
  ~CTrapFrame();
  CTrapFrame(const CTrapFrame&) = delete;
  CTrapFrame& operator=(const CTrapFrame&) = delete;

  // Unlinks the record from the thread's chain; a second call does nothing.
  void Remove();

  // Sets the switch of an exception code (a code not in the table: the switch of
  // every other code) to the low bit of on; returns the new setting.
  ULONG SetTrap(ULONG exceptionCode, ULONG on);

  // Whether the switch of this exception code is on.
  bool Acts(ULONG exceptionCode) const;

  bool HasValues() const { return (m_switches[0] & 0x01) != 0; }
  const char* Name() const { return m_name; }
  std::uintptr_t Value(int number) const;  // number 1 to 4
  TgTrapCallback Callback() const { return m_callback; }
  bool Removed() const { return m_removed != 0; }
  const BYTE* Switches() const { return m_switches; }

  // The first 68 bytes as the trap report writes them.
  TgTrapImage Image() const;

private:
  void Fill(const char* name);

  char m_name[kTrapNameSize];
  std::uintptr_t m_value1 = 0;
  std::uintptr_t m_value2 = 0;
  std::uintptr_t m_value3 = 0;
  std::uintptr_t m_value4 = 0;
  TgTrapCallback m_callback = nullptr;
  BYTE m_switches[kTrapSwitchBytes];
  ULONG m_removed = 0;
};

// The trap handler attached to every record (its address marks the library's
// records in a chain).
ULONG TgTrapHandler(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration, CONTEXTRECORD* context);
