// What the tests of cut lists compare: the clips a list gives, shown one per
// line so that a failure shows them all, and one read of a list file checked
// against the clips and notes it must give or the refusal it must throw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CutList.h"
#include "lib/Mem/CString.h"

namespace listtest {

// "start+count "label"", and " cut" for a clip cut at the end of the source.
inline std::string Shown(const std::vector<SClip>& clips) {
  std::string text;
  for (const SClip& c : clips)
    text += std::to_string(c.start) + "+" + std::to_string(c.count) + " \"" + c.label + "\"" +
            (c.cutAtEnd ? " cut" : "") + "\n";
  return text;
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Reads the list file for the source: it gives the clips and notes, or throws
// the refusal (null: the list is taken), in which "{list}" stands for its name.
inline void ExpectRead(const std::string& list, const SListSource& source, const std::vector<SClip>& clips,
                       const std::vector<std::string>& notes, const char* refusal) {
  std::vector<std::string> said;
  try {
    const std::vector<SClip> read = ReadCutList(list.c_str(), source, &said);
    if (refusal != nullptr) ADD_FAILURE() << "taken, not refused with " << refusal;
    EXPECT_EQ(Shown(read), Shown(clips));
    EXPECT_EQ(Lines(said), Lines(notes));
  } catch (CString e) {
    std::string expected = refusal != nullptr ? refusal : "(taken)";
    const std::size_t at = expected.find("{list}");
    if (at != std::string::npos) expected.replace(at, 6, list);
    EXPECT_EQ(e.Text(), expected);
  }
}

}  // namespace listtest
