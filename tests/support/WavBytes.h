// WAV files for tests, written byte by byte: little-endian fields, the canonical
// 44-byte header, files with other chunk layouts (extensible, streamed, any
// chunks), sample data with a pattern, and reading and writing whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
inline std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Defaults: PCM, 16-bit stereo, 44100 frames per second.
struct Format {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t blockAlign() const { return static_cast<std::uint16_t>(channels * (bits / 8)); }
};

// The 16 bytes of a PCM fmt chunk body; blockAlignOverride (when not 0xFFFF)
// replaces the block alignment.
inline Bytes FmtBody(const Format& f, std::uint16_t blockAlignOverride = 0xFFFF) {
  Bytes b;
  b.reserve(16);
  Put16(b, f.formatTag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.rate * f.blockAlign());
  Put16(b, blockAlignOverride != 0xFFFF ? blockAlignOverride : f.blockAlign());
  Put16(b, f.bits);
  return b;
}

// The canonical 44-byte header for dataSize bytes of sample data.
inline Bytes Header(const Format& f, std::uint32_t dataSize) {
  Bytes b;
  b.reserve(44);
  PutTag(b, "RIFF");
  Put32(b, 36 + dataSize);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  const Bytes fmt = FmtBody(f);
  b.insert(b.end(), fmt.begin(), fmt.end());
  PutTag(b, "data");
  Put32(b, dataSize);
  return b;
}

// The header klipster writes for a target of dataSize bytes whose first source
// has the "fmt " body fmt: the canonical 44 bytes for format tag 1 (its first 16
// bytes), else the body as it is, padded, and for float samples (tag 3, or the
// extensible form's float sub-format at byte 24) a "fact" chunk with the frame
// count; then "data".
inline Bytes TargetHeaderFor(const Bytes& fmt, std::uint32_t dataSize) {
  const std::uint32_t tag = Get16(fmt, 0);
  const std::uint32_t blockAlign = Get16(fmt, 12);
  const bool isFloat = tag == 3 || (tag == 0xFFFE && fmt.size() >= 40 && Get16(fmt, 24) == 3);
  Bytes kept(fmt.begin(), tag == 1 ? fmt.begin() + 16 : fmt.end());
  if (kept.size() % 2 != 0) kept.push_back(0);
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(4 + 8 + kept.size() + (isFloat ? 12 : 0) + 8 + dataSize));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, static_cast<std::uint32_t>(tag == 1 ? 16 : fmt.size()));
  b.insert(b.end(), kept.begin(), kept.end());
  if (isFloat) {
    PutTag(b, "fact");
    Put32(b, 4);
    Put32(b, dataSize / blockAlign);
  }
  PutTag(b, "data");
  Put32(b, dataSize);
  return b;
}

// Canonical header followed by the data; statedSize (when not -1) replaces the
// data size in the header.
inline Bytes Canonical(const Format& f, const Bytes& data, std::int64_t statedSize = -1) {
  Bytes b =
      Header(f, statedSize >= 0 ? static_cast<std::uint32_t>(statedSize) : static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A file as other programs write it: an 18-byte fmt chunk (cbSize 0) and/or a
// LIST chunk between fmt and data.
inline Bytes WithChunks(const Format& f, const Bytes& data, bool fmt18, bool list) {
  Bytes body;
  PutTag(body, "WAVE");
  PutTag(body, "fmt ");
  Put32(body, fmt18 ? 18 : 16);
  const Bytes fmt = FmtBody(f);
  body.insert(body.end(), fmt.begin(), fmt.end());
  if (fmt18) Put16(body, 0);
  if (list) {
    static const char kInfo[] = "INFOISFT\x0e\0\0\0Lavf60.16.100";  // 26 bytes with the last NUL
    const std::string info(kInfo, sizeof kInfo);
    PutTag(body, "LIST");
    Put32(body, static_cast<std::uint32_t>(info.size()));
    body.insert(body.end(), info.begin(), info.end());
  }
  PutTag(body, "data");
  Put32(body, static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The sub-format of the extensible form for a format tag (1 integer PCM, 3 IEEE
// float, 6 A-law, ...): the tag as 32 bits, then -0000-0010-8000-00AA00389B71.
inline Bytes SubFormat(std::uint16_t tag) {
  Bytes b;
  b.reserve(16);
  Put32(b, tag);
  for (std::uint8_t byte : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) b.push_back(byte);
  return b;
}

// A file in the extensible form: a fmt chunk with tag 0xFFFE whose sub-format
// carries f.formatTag, the valid bits and the channel mask; f.bits is the
// container width. fmtSize below 40 cuts the chunk to that many bytes (a short
// 0xFFFE chunk). The data follows directly.
inline Bytes Extensible(const Format& f, const Bytes& data, std::uint16_t validBits, std::uint32_t channelMask,
                        std::uint32_t fmtSize = 40) {
  Format outer = f;
  outer.formatTag = 0xFFFE;
  Bytes fmt = FmtBody(outer);
  Put16(fmt, 22);
  Put16(fmt, validBits);
  Put32(fmt, channelMask);
  const Bytes sub = SubFormat(f.formatTag);
  fmt.insert(fmt.end(), sub.begin(), sub.end());
  fmt.resize(fmtSize < 40 ? fmtSize : 40);
  const std::size_t pad = fmt.size() % 2;
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(4 + 8 + fmt.size() + pad + 8 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, static_cast<std::uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  if (pad != 0) b.push_back(0);
  PutTag(b, "data");
  Put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A file as a program writing to a pipe leaves it: RIFF size and data size
// 0xFFFFFFFF, with or without a LIST chunk before the data.
inline Bytes Streamed(const Format& f, const Bytes& data, bool list) {
  Bytes b = list ? WithChunks(f, data, false, true) : Canonical(f, data);
  for (std::size_t at : {std::size_t{4}, b.size() - data.size() - 4})
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = 0xFF;
  return b;
}

// A RIFF/WAVE file of the chunks given, in order (odd chunks padded).
inline Bytes ChunkFile(std::initializer_list<std::pair<const char*, Bytes>> chunks) {
  Bytes body;
  PutTag(body, "WAVE");
  for (const auto& [tag, content] : chunks) {
    PutTag(body, tag);
    Put32(body, static_cast<std::uint32_t>(content.size()));
    body.insert(body.end(), content.begin(), content.end());
    if (content.size() % 2 != 0) body.push_back(0);
  }
  Bytes b;
  PutTag(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Sample data with a recognisable pattern: byte i is (i * 7 + 3 + seed * 31) mod 256.
inline Bytes Pattern(std::size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3 + seed * 31);
  return b;
}

// a with b behind it.
inline Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}
inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
