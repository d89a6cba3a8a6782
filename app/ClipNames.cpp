#include "app/ClipNames.h"

#include <cstdio>

namespace {

constexpr std::size_t kMaxLabel = 100;
constexpr std::size_t kMinDigits = 3;

bool IsSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool EndsWithWav(std::string_view s) {
  if (s.size() < 4) return false;
  const std::string_view end = s.substr(s.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'w' && (end[2] | 0x20) == 'a' && (end[3] | 0x20) == 'v';
}

}  // namespace

std::string FileSafeLabel(std::string_view label) {
  std::string safe;
  for (char c : label.substr(0, kMaxLabel)) safe += IsSafe(c) ? c : '_';
  if (safe == "." || safe == "..") safe.assign(safe.size(), '_');
  return safe;
}

CClipNames::CClipNames(std::string_view stem, std::size_t clips) : m_digits(kMinDigits) {
  for (std::size_t n = clips; n >= 1000; n /= 10) ++m_digits;
  if (!stem.empty() && stem.back() == '/') {
    m_folder = std::string(stem);
    m_prefix = m_folder;
    return;
  }
  if (EndsWithWav(stem)) stem.remove_suffix(4);
  m_prefix = std::string(stem) + "-";
  const std::size_t slash = stem.rfind('/');
  if (slash != std::string_view::npos) m_folder = std::string(stem.substr(0, slash + 1));
}

std::string CClipNames::NameOf(std::size_t number, std::string_view label) const {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*zu", static_cast<int>(m_digits), number);
  std::string name = m_prefix + digits;
  if (!label.empty()) {
    name += '-';
    name += FileSafeLabel(label);
  }
  return name + ".wav";
}
