/*
 * Finds a word in the process's argument text by plain pointer walks, without allocating, so the
 * trap handler can use it inside a signal handler.
 */
#include "lib/Trap/TgFindArgWord.h"

#include "platform/process.h"

ULONG TgFindArgWord(const char* text, const char* word) {
  if (text == nullptr || word == nullptr || word[0] == '\0') return 0;
  const char* p = text;
  while (*p != '\0') {
    if (*p != word[0]) {
      ++p;
      continue;
    }
    const char* w = word;
    while (*w != '\0' && *p == *w && static_cast<unsigned char>(*p) > 32) {
      ++p;
      ++w;
    }
    // A longer word does not count: "/ExcDumpX" fails for "/ExcDump".
    if (*w == '\0' && (*p == ' ' || *p == '\0')) return 1;
    // The text ended inside the comparison: nothing follows to be scanned.
    if (*p == '\0') return 0;
    ++p;
  }
  return 0;
}

const char* TgArgumentText() {
  PIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  const char* p = pib->pib_pchcmd;
  if (p == nullptr) return "";
  while (*p != '\0') ++p;
  // Steps over the NUL that ends the program name.
  return p + 1;
}
