// Function registration records: every function creates one with its name as its
// first local object, so the thread's chain of records names its call path.
//
// PROVISIONAL: public interface only; the real record (layout, switches, dispatch)
// replaces this file. Callers rely on the three constructors and the destructor.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct EXCEPTIONREPORTRECORD;

// Callback of a catching record: 0 = resume at the exception, other = pass it on.
using TgTrapCallback = LONG (*)(EXCEPTIONREPORTRECORD* report, std::uintptr_t arg1, std::uintptr_t arg2);

class CTrapFrame {
public:
  explicit CTrapFrame(const char* name);
  CTrapFrame(const char* name, std::uintptr_t value1, std::uintptr_t value2, std::uintptr_t value3,
             std::uintptr_t value4);
  CTrapFrame(TgTrapCallback callback, std::uintptr_t arg1, std::uintptr_t arg2);
  ~CTrapFrame();
  CTrapFrame(const CTrapFrame&) = delete;
  CTrapFrame& operator=(const CTrapFrame&) = delete;

  void Remove();
};
