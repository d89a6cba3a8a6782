// The names of a cut list's targets: clip i (from 1) of a stem is STEM-NNN.wav,
// or STEM-NNN-LABEL.wav where it has a label; NNN has as many digits as the
// number of clips, at least 3. A stem ending in ".wav" loses it first; a stem
// ending in "/" names a folder, whose clips are NNN.wav and NNN-LABEL.wav.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A label as a part of a file name: every byte other than an ASCII letter, digit,
// ".", "-" or "_" becomes one "_", at most 100 bytes, never "." or "..".
std::string FileSafeLabel(std::string_view label);

class CClipNames {
public:
  CClipNames(std::string_view stem, std::size_t clips);

  // The target of clip number (from 1).
  std::string NameOf(std::size_t number, std::string_view label) const;
  // The folder the clips go into; empty for a stem without "/".
  const std::string& Folder() const { return m_folder; }

private:
  std::string m_prefix;  // the stem and its "-", or the folder with its "/"
  std::string m_folder;
  std::size_t m_digits;
};
