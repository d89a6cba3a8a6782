// RF64 and BW64 files for tests: the 64-bit header (ds64 with its table), and
// sparse files of several GiB that hold a few known pieces and zeros between,
// a few KiB on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <vector>

#include "support/WavBytes.h"

namespace testsupport {

inline void Put64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint64_t Get64(const Bytes& b, std::size_t at) {
  return Get32(b, at) | (static_cast<std::uint64_t>(Get32(b, at + 4)) << 32);
}

struct Ds64Entry {
  const char* tag;
  std::uint64_t size;
};

struct Rf64Layout {
  const char* form = "RF64";
  std::uint64_t dataSize = 0;            // ds64's data size
  std::uint32_t dataField = 0xFFFFFFFF;  // the data chunk's own size field
  std::uint32_t riffField = 0xFFFFFFFF;
  std::uint32_t ds64Size = 28;  // less than 28 makes a short ds64
  std::vector<Ds64Entry> table;
  std::vector<std::pair<const char*, Bytes>> chunks;  // between fmt and data
  Bytes fmt;                                          // the fmt chunk's body (FmtBody of the format when empty)
};

// The header up to the first sample byte; ds64's RIFF size and sample count
// follow from the data size.
inline Bytes Rf64Header(const Format& f, const Rf64Layout& layout) {
  const Bytes fmt = layout.fmt.empty() ? FmtBody(f) : layout.fmt;
  Bytes ds64;
  Put64(ds64, 0);  // RIFF size, filled in below
  Put64(ds64, layout.dataSize);
  Put64(ds64, layout.dataSize / f.blockAlign());
  Put32(ds64, static_cast<std::uint32_t>(layout.table.size()));
  for (const Ds64Entry& e : layout.table) {
    PutTag(ds64, e.tag);
    Put64(ds64, e.size);
  }
  ds64.resize(layout.ds64Size < 28 ? layout.ds64Size : ds64.size());
  Bytes b;
  PutTag(b, layout.form);
  Put32(b, layout.riffField);
  PutTag(b, "WAVE");
  PutTag(b, "ds64");
  Put32(b, static_cast<std::uint32_t>(ds64.size()));
  b.insert(b.end(), ds64.begin(), ds64.end());
  PutTag(b, "fmt ");
  Put32(b, static_cast<std::uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  if (fmt.size() % 2 != 0) b.push_back(0);
  for (const auto& [tag, body] : layout.chunks) {
    PutTag(b, tag);
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) b.push_back(0);
  }
  PutTag(b, "data");
  Put32(b, layout.dataField);
  if (layout.ds64Size >= 8) {
    const std::uint64_t riff = b.size() + layout.dataSize - 8;
    for (int i = 0; i < 8; ++i) b[20 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  }
  return b;
}

// A file of header and dataSize bytes of sample data, zeros (holes) but for the
// pieces, each at its offset within the sample data.
inline void WriteSparse(const std::filesystem::path& path, const Bytes& header, std::uint64_t dataSize,
                        std::initializer_list<std::pair<std::uint64_t, Bytes>> pieces = {}) {
  WriteFile(path, header);
  std::filesystem::resize_file(path, header.size() + dataSize);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, bytes] : pieces) {
    out.seekp(static_cast<std::streamoff>(header.size() + at));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// n bytes of a file from offset.
inline Bytes ReadAt(const std::filesystem::path& path, std::uint64_t offset, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  Bytes b(n);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<std::size_t>(in.gcount()));
  return b;
}

}  // namespace testsupport
