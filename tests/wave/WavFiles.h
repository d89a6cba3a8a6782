// Helpers of the WAV engine tests: WAV files written byte by byte, reading files
// back, and a fresh temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace wavtest {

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
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

struct Format {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t blockAlign() const { return static_cast<std::uint16_t>(channels * (bits / 8)); }
};

// The 16 bytes of a PCM fmt chunk body.
inline Bytes FmtBody(const Format& f, std::uint16_t blockAlignOverride = 0xFFFF) {
  Bytes b;
  Put16(b, f.formatTag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.rate * f.blockAlign());
  Put16(b, blockAlignOverride != 0xFFFF ? blockAlignOverride : f.blockAlign());
  Put16(b, f.bits);
  return b;
}

// Canonical 44-byte header followed by the data; statedSize replaces the data size.
inline Bytes Canonical(const Format& f, const Bytes& data, std::int64_t statedSize = -1) {
  Bytes b;
  const auto size = statedSize >= 0 ? static_cast<std::uint32_t>(statedSize) : static_cast<std::uint32_t>(data.size());
  PutTag(b, "RIFF");
  Put32(b, 36 + size);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Bytes fmt = FmtBody(f);
  b.insert(b.end(), fmt.begin(), fmt.end());
  PutTag(b, "data");
  Put32(b, size);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Sample data with a recognisable pattern: byte i is (i * 7 + 3) mod 256.
inline Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      dir = std::filesystem::temp_directory_path() / ("klipster-wave-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir)) return;
    }
    FAIL() << "no temporary folder";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

}  // namespace wavtest
