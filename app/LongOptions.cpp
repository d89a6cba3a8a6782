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

// The arguments of the argument text one after the other, each as it stands
// there (an argument with blanks in its double quotes); false when none is left.
// The join quotes every argument that holds a blank, and no argument holds a
// quote.
bool NextArgument(std::string_view arguments, std::size_t& at, std::string_view& word) {
  while (at < arguments.size() && arguments[at] == ' ') ++at;
  if (at >= arguments.size()) return false;
  std::size_t end = at;
  bool quoted = false;
  for (; end < arguments.size() && (quoted || arguments[end] != ' '); ++end)
    if (arguments[end] == '"') quoted = !quoted;
  word = arguments.substr(at, end - at);
  at = end;
  return true;
}

// An option with a value: "/" or "-", letters, ":".
bool IsOptionWithValue(std::string_view word) {
  if (word.size() < 3 || (word[0] != '/' && word[0] != '-')) return false;
  std::size_t i = 1;
  while (i < word.size() && ((word[i] >= 'A' && word[i] <= 'Z') || (word[i] >= 'a' && word[i] <= 'z'))) ++i;
  return i > 1 && i < word.size() && word[i] == ':';
}

// The process's argument text (static storage, asked for once).
std::string_view ProcessArguments() {
  static const std::string_view arguments = [] {
    PIB* pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    if (pib == nullptr || pib->pib_pchcmd == nullptr) return std::string_view();
    // Program name, NUL, argument text, NUL.
    const char* name = pib->pib_pchcmd;
    return std::string_view(name + std::string_view(name).size() + 1);
  }();
  return arguments;
}

}  // namespace

ELongOption FindLongOption(std::string_view arguments) {
  std::size_t at = 0;
  std::string_view word;
  while (NextArgument(arguments, at, word)) {
    if (SameLetters(word, "--help") || SameLetters(word, "-help") || SameLetters(word, "/help"))
      return ELongOption::kHelp;
    if (SameLetters(word, "--version")) return ELongOption::kVersion;
  }
  return ELongOption::kNone;
}

ELongOption FindLongOption() { return FindLongOption(ProcessArguments()); }

std::string_view FindOptionWithBlank(std::string_view arguments) {
  std::size_t at = 0;
  std::string_view word;
  while (NextArgument(arguments, at, word)) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') continue;
    const std::string_view inner = word.substr(1, word.size() - 2);
    if (IsOptionWithValue(inner) && inner.find(' ') != std::string_view::npos) return inner;
  }
  return {};
}

std::string_view FindOptionWithBlank() { return FindOptionWithBlank(ProcessArguments()); }

bool MayNameStandardOutput(std::string_view arguments) {
  std::size_t at = 0;
  std::string_view word;
  bool first = true;
  bool afterPlus = false;
  int braces = 0;
  while (NextArgument(arguments, at, word)) {
    if (word == "-" && !first && !afterPlus && braces == 0) return true;
    if (word.size() == 9 && (word[0] == '/' || word[0] == '-') && SameLetters(word.substr(1), "report:-")) return true;
    braces += word == "{" ? 1 : word == "}" ? -1 : 0;
    afterPlus = word == "+";
    first = false;
  }
  return false;
}

bool MayNameStandardOutput() { return MayNameStandardOutput(ProcessArguments()); }
