// Tests of the allocator's debug mode: each test runs in a fresh current folder,
// since the reports go to the current folder, with the debug switch on; afterwards
// the switch is off and the previous folder current again. Helpers read a report
// and mask what changes from run to run (the date lines).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/Malloc/TgMalloc.h"
#include "platform/exceptions.h"
#include "support/TempFolder.h"

namespace memtest {

class MemDebugTest : public testing::Test {
protected:
  static void SetUpTestSuite() { PlatformInstallDispatcher(); }
  void SetUp() override {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.path());
    TgSetMemDebug(1);
  }
  void TearDown() override {
    TgSetMemDebug(0);
    std::filesystem::current_path(m_previous);
  }

  // The file in the current folder, "" when it is missing.
  static std::string Read(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool Exists(const char* name) { return std::filesystem::exists(name); }

  const testsupport::TempFolder& Folder() const { return m_folder; }

private:
  testsupport::TempFolder m_folder;
  std::filesystem::path m_previous;
};

// "0x%08lX" of an address, as the reports print it, and without the "0x".
inline std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// Every date line "DD.MM.YYYY hh:mm:ss,h" (h: one or two digits) becomes "<date>".
inline std::string MaskDates(std::string text) {
  const std::string shape = "00.00.0000 00:00:00,0";
  for (std::size_t at = 0; at + shape.size() <= text.size(); ++at) {
    if (at != 0 && text[at - 1] != '\n') continue;
    bool fits = true;
    for (std::size_t i = 0; i < shape.size() && fits; ++i) {
      const char c = text[at + i];
      fits = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[i];
    }
    if (!fits) continue;
    std::size_t end = at + shape.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    text.replace(at, end - at, "<date>");
  }
  return text;
}

}  // namespace memtest
