// The debug mode's block check and its report in "QueryMem.dbg".
#include <cstdint>
#include <cstdio>

#include "lib/Malloc/CDebugReport.h"
#include "lib/Malloc/TgMemBlock.h"
#include "lib/Malloc/TgMemDebug.h"
#include "lib/Malloc/TgTones.h"
#include "lib/Trap/CTrapFrame.h"
#include "platform/memory.h"

namespace {

// A count of this value marks a pointer without a usable header, as opposed to a number of
// overwritten guard bytes.
constexpr ULONG kNotABlock = 0xFFFFFFFFu;
constexpr ULONG kPageTest = PAG_COMMIT | PAG_READ | PAG_WRITE;  // 0x13
constexpr ULONG kReadableOrCommitted = PAG_COMMIT | PAG_READ;   // 0x11

constexpr STone kReportTones[] = {{1000, 30}, {2000, 30}, {3000, 60}, {3000, 30}, {1000, 30}};

// The requested size keeps its question marks unless the header may be read; the real size then
// comes from the header's allocSize, otherwise from the size of the queried memory.
void Report(const void* p, const char* caller, const SBlockView& view, ULONG count, LONG firstOffset) {
  char requested[16] = "???????";
  char real[16];
  const bool committedAndReadable = (view.flags & kReadableOrCommitted) == kReadableOrCommitted;
  if (count != kNotABlock && committedAndReadable && view.rc != ERROR_INVALID_ADDRESS && view.head != nullptr) {
    std::snprintf(requested, sizeof requested, "%lu", static_cast<unsigned long>(view.head->length));
    std::snprintf(real, sizeof real, "%lu", static_cast<unsigned long>(view.head->allocSize));
  } else {
    std::snprintf(real, sizeof real, "%lu", static_cast<unsigned long>(view.size));
    // Replaces whatever count was passed in, so the overwrite message below would print
    // 4294967295.
    count = kNotABlock;
  }
  TgPlayTones(kReportTones);
  CDebugReport report("QueryMem.dbg");
  report.PrintDateLine();
  report.Print(
      "Programm %s:\nBei '%s' wurde ein Fehler festgestellt.\nSpeicherdaten - Adresse : 0x%08lX\n"
      "     angeforderte Größe : %s\n        wirkliche Größe : %s\n",
      TgProgramName(), caller != nullptr ? caller : "", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)),
      requested, real);
  // The order matters: after a failed query the flags say nothing, so the result code is reported
  // before they are looked at.
  if (view.rc != NO_ERROR) {
    report.Print("Die Funktion 'DosQueryMem' gab folgenden Fehlercode zurück: RC = %lu\n",
                 static_cast<unsigned long>(view.rc));
  } else if (count != 0 && (view.flags & kReadableOrCommitted) != 0) {
    report.Print("Es wurde unerlaubter Speicher mit %lu Bytes überschrieben, erster Offset = %ld = 0x%08lX\n",
                 static_cast<unsigned long>(count), static_cast<long>(firstOffset),
                 static_cast<unsigned long>(static_cast<ULONG>(firstOffset)));
  } else {
    report.Print("Die Speicheradresse 0x%08lX enthält keinen gültigen Speicher,\nFlags = 0x%08lX, Seitengröße = %lu.\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)),
                 static_cast<unsigned long>(view.flags), static_cast<unsigned long>(view.size));
  }
}

}  // namespace

// Returns the requested length of an intact block. A null-like pointer gives 0 silently, a failed
// check gives 0 after the tones and the report.
ULONG TgQueryMem(const void* p, const char* caller) {
  CTrapFrame tf("TgQueryMem");
  if (TgIsNullish(p)) return 0;
  const SBlockView view = TgViewBlock(p);
  const bool pageTest = view.rc == NO_ERROR && (view.flags & kPageTest) != 0;
  ULONG count = 0;
  LONG firstOffset = 0;
  if (pageTest && view.head != nullptr) {
    // The guard area against the pattern, byte by byte.
    const SMemHead* head = view.head;
    // The first kTgMemPatternSize bytes of the block's own header are the reference that the guard
    // area has to repeat.
    const auto* pattern = reinterpret_cast<const unsigned char*>(head);
    const auto* guard = static_cast<const unsigned char*>(p) + head->length;
    // What the allocation holds beyond the header and the caller's bytes. The subtraction is
    // unsigned, so allocSize must cover both.
    const ULONG guardSize = head->allocSize - kTgMemHeadSize - head->length;
    for (ULONG k = 0; k < guardSize; ++k) {
      if (guard[k] == pattern[k % kTgMemPatternSize]) continue;
      // Counted from p, not from the guard: in a block of 100 bytes a damaged first guard byte
      // gives offset 100. Later mismatches only raise the count.
      if (count++ == 0) firstOffset = static_cast<LONG>(head->length + k);
    }
  } else if (pageTest) {
    // Not a header this allocator may read: a foreign pointer or a damaged header.
    count = kNotABlock;
    // Negative, because a header would begin that many bytes before p.
    firstOffset = -static_cast<LONG>(kTgMemHeadSize);
  }
  // The head is not null here: a passed page test without a head has set the count to kNotABlock.
  if (pageTest && count == 0) return view.head->length;
  TgPlayRisingTones(4500);
  Report(p, caller, view, count, firstOffset);
  return 0;
}
