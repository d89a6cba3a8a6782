// The names of a cut list's targets: clip i (from 1) of a stem is STEM-NNN.wav,
// or STEM-NNN-LABEL.wav where it has a label; NNN has as many digits as the
// number of clips, at least 3 (at least 4 for the clips of a stream, whose
// number is not known before, and more where a number needs them). A stem
// ending in ".wav" loses it first; a stem ending in "/" names a folder, whose
// clips are NNN.wav and NNN-LABEL.wav.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A label as a part of a file name: every byte other than an ASCII letter, digit,
// ".", "-" or "_" becomes one "_", at most 100 bytes, never "." or "..".
std::string FileSafeLabel(std::string_view label);

// The least digits of the clips of a list, and of the clips of a stream.
inline constexpr std::size_t kListClipDigits = 3;
inline constexpr std::size_t kStreamClipDigits = 4;

class CClipNames {
public:
  CClipNames(std::string_view stem, std::size_t clips, std::size_t minDigits = kListClipDigits);

  // The target of clip number (from 1).
  std::string NameOf(std::size_t number, std::string_view label) const;
  // The folder the clips go into; empty for a stem without "/".
  const std::string& Folder() const { return m_folder; }
  // The files in the folder that bear a name of an unlabelled clip with at
  // least the least digits (STEM-NNNN.wav), whatever they are, in no order.
  std::vector<std::string> ExistingNumbered() const;

private:
  std::string m_prefix;  // the stem and its "-", or the folder with its "/"
  std::string m_folder;
  std::size_t m_digits;
};
