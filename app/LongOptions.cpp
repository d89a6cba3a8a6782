#include "app/LongOptions.h"

#include "platform/process.h"

namespace {

// Equal but for the case of ASCII letters.
bool SameLetters(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

ELongOption FindLongOption(std::string_view arguments) {
  std::size_t at = 0;
  while (at < arguments.size()) {
    if (arguments[at] == ' ') {
      ++at;
      continue;
    }
    // One argument: up to the next blank outside double quotes. The join quotes
    // every argument that holds a blank, and no argument holds a quote.
    std::size_t end = at;
    bool quoted = false;
    for (; end < arguments.size() && (quoted || arguments[end] != ' '); ++end)
      if (arguments[end] == '"') quoted = !quoted;
    const std::string_view word = arguments.substr(at, end - at);
    if (SameLetters(word, "--help") || SameLetters(word, "-help") || SameLetters(word, "/help"))
      return ELongOption::kHelp;
    if (SameLetters(word, "--version")) return ELongOption::kVersion;
    at = end;
  }
  return ELongOption::kNone;
}

ELongOption FindLongOption() {
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  if (pib == nullptr || pib->pib_pchcmd == nullptr) return ELongOption::kNone;
  // Program name, NUL, argument text, NUL.
  const char* name = pib->pib_pchcmd;
  return FindLongOption(name + std::string_view(name).size() + 1);
}
