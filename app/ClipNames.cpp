/*
 * Builds the file names of numbered clips and finds files that already bear such names. The
 * constructor splits the stem into prefix and folder and fixes the least number of digits. NameOf
 * and ExistingNumbered both read these, so the names built and the names searched for agree.
 */
#include "app/ClipNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr std::size_t kMaxLabel = 100;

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
  // Dots pass IsSafe, so these two names need a step of their own: ".." becomes "__".
  if (safe == "." || safe == "..") safe.assign(safe.size(), '_');
  return safe;
}

CClipNames::CClipNames(std::string_view stem, std::size_t clips, std::size_t minDigits) : m_digits(kListClipDigits) {
  // One more digit for each power of ten from 1000 up: 999 clips keep 3 digits, 1000 take 4, 12345
  // take 5.
  for (std::size_t n = clips; n >= 1000; n /= 10) ++m_digits;
  m_digits = std::max(m_digits, minDigits);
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

std::vector<std::string> CClipNames::ExistingNumbered() const {
  // The clips' own names begin behind the folder.
  const std::string own = m_prefix.substr(m_folder.size());
  std::vector<std::string> found;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, not an exception.
  for (std::filesystem::directory_iterator it(m_folder.empty() ? "." : m_folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test comes first: it keeps the prefix and ".wav" from overlapping and the
    // subtraction below from wrapping. With the prefix "take-" and 3 digits the shortest match is
    // "take-001.wav", 5 + 3 + 4 = 12 bytes.
    if (name.size() < own.size() + m_digits + 4 || name.compare(0, own.size(), own) != 0 || !name.ends_with(".wav"))
      continue;
    const std::string_view number(name.data() + own.size(), name.size() - own.size() - 4);
    if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      found.push_back(m_folder + name);
  }
  return found;
}
