// Notes made inside signal handlers, in order: a fixed array, no allocation.
#pragma once

#include <atomic>
#include <vector>

namespace testsupport {

struct SignalNotes {
  void Add(int id) {
    int i = count.fetch_add(1);
    if (i < 16) ids[i] = id;
  }
  void Clear() { count = 0; }
  std::vector<int> Get() const { return std::vector<int>(ids, ids + (count < 16 ? count.load() : 16)); }
  std::atomic<int> count{0};
  int ids[16] = {};
};

}  // namespace testsupport
