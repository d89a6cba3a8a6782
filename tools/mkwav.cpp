// mkwav: writes a PCM WAV file with a deterministic tone, for trying and
// benchmarking klipster.
//
//   mkwav FILE [seconds] [rate] [channels] [bits]
//
// Defaults: 10 seconds, 44100 frames per second, 2 channels, 16 bits; bits is 8,
// 16, 24 or 32 (integer PCM) or "float" (32-bit IEEE float). Channel c carries a
// sine of 440 * (c + 1) Hz at half the full scale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Low byte first, as WAV fields are stored; bits above the low 16 are dropped.
void Put16(std::vector<char>& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::vector<char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutTag(std::vector<char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The number must use up the whole text, so "10s" and an empty argument fail. The range test is
// negated so that NaN, which fails both comparisons, is refused too. On failure *out keeps its
// default.
bool ReadArg(const char* text, double min, double max, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(v >= min && v <= max)) return false;
  *out = v;
  return true;
}

int Usage() {
  std::fputs(
      "usage: mkwav FILE [seconds] [rate] [channels] [bits]\n"
      "  seconds > 0 (default 10), rate 1..384000 (44100), channels 1..8 (2),\n"
      "  bits 8, 16, 24, 32 or float (16)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 6) return Usage();
  double seconds = 10, rate = 44100, channels = 2, bits = 16;
  const bool isFloat = argc > 5 && std::strcmp(argv[5], "float") == 0;
  if ((argc > 2 && !ReadArg(argv[2], 0, 1e7, &seconds)) || (argc > 3 && !ReadArg(argv[3], 1, 384000, &rate)) ||
      (argc > 4 && !ReadArg(argv[4], 1, 8, &channels)) || (argc > 5 && !isFloat && !ReadArg(argv[5], 8, 32, &bits)))
    return Usage();
  if (isFloat) bits = 32;
  // The range check above lets 12 or 16.5 through; samples are written as whole bytes, so just
  // these four widths go on.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Usage();

  const auto frameRate = static_cast<std::uint32_t>(rate);
  const auto channelCount = static_cast<std::uint32_t>(channels);
  const auto bytesPerSample = static_cast<std::uint32_t>(bits) / 8;
  const std::uint32_t blockAlign = channelCount * bytesPerSample;
  // A part of a frame is dropped: 0.5 seconds at 44100 give 22050 frames.
  const auto frames = static_cast<std::uint64_t>(seconds * frameRate);
  const std::uint64_t dataSize = frames * blockAlign;
  // The RIFF size written below is 36 + dataSize in 32 bits; a larger sum would wrap and describe
  // a shorter file.
  if (dataSize > 0xFFFFFFFFull - 36) {
    std::fputs("mkwav: the data would not fit a WAV header (4 GiB)\n", stderr);
    return 1;
  }

  std::vector<char> header;
  PutTag(header, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 header bytes - 8 = 36, plus the data.
  Put32(header, static_cast<std::uint32_t>(36 + dataSize));
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  Put32(header, 16);
  // Format tag 3 is IEEE float, 1 is integer PCM.
  Put16(header, isFloat ? 3 : 1);
  Put16(header, channelCount);
  Put32(header, frameRate);
  Put32(header, frameRate * blockAlign);
  Put16(header, blockAlign);
  Put16(header, bytesPerSample * 8);
  PutTag(header, "data");
  Put32(header, static_cast<std::uint32_t>(dataSize));

  // Opening truncates an existing file, so it comes after the argument and size checks: a refused
  // command line leaves the file as it was.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "mkwav: can not create %s\n", argv[1]);
    return 1;
  }
  out.write(header.data(), static_cast<std::streamsize>(header.size()));

  std::vector<char> block;
  block.reserve(1 << 20);
  // Radians per frame at 440 Hz; the channel's multiple is already in phase.
  const double step = 2.0 * std::numbers::pi * 440.0 / frameRate;
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      // The phase is reduced per frame so that long files stay exact.
      const double phase = std::fmod(static_cast<double>(f) * (c + 1), static_cast<double>(frameRate) * 100.0);
      // The reduction above takes off multiples of 100 seconds of frames, which is 440 * 100 =
      // 44000 whole cycles, so the sine goes on without a jump.
      const double v = 0.5 * std::sin(step * phase);
      if (isFloat) {
        const auto f = static_cast<float>(v);
        std::uint32_t bitsOfF = 0;
        std::memcpy(&bitsOfF, &f, sizeof bitsOfF);
        Put32(block, bitsOfF);
      } else if (bytesPerSample == 1) {
        // 8-bit samples are unsigned around 128: v from -0.5 to 0.5 gives 64 to 192.
        block.push_back(static_cast<char>(static_cast<std::uint8_t>(128 + std::lround(v * 127.0))));
      } else {
        // Signed, little-endian, in the sample's own width.
        const double fullScale = std::ldexp(1.0, static_cast<int>(8 * bytesPerSample - 1)) - 1.0;
        // Going through int32_t keeps the two's complement bits, so the low bytes are the narrower
        // sample: -1 becomes 0xFFFFFFFF, and 16 bits store FF FF.
        const auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v * fullScale)));
        for (std::uint32_t i = 0; i < bytesPerSample; ++i) block.push_back(static_cast<char>((s >> (8 * i)) & 0xFF));
      }
    }
    // Tested once per frame, which is at most 8 * 4 = 32 bytes, so the block stays within its
    // reserved 1 MiB and is not reallocated.
    if (block.size() >= (1u << 20) - 64) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  // Closing flushes what the stream still buffers, so the check comes after it and also catches a
  // disk that fills up at the end.
  out.close();
  if (!out) {
    std::fprintf(stderr, "mkwav: write error on %s\n", argv[1]);
    return 1;
  }
  return 0;
}
