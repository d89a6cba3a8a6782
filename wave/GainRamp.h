// The gains of a fade, frame after frame, in thousandths: one ramp serves the
// fades in place of a file target and the fades of a target whose data flow.
#pragma once

#include <cstdint>

// The gains of the successive frames of a fade, in thousandths: frame i of n gets
// 1000 * i / n (rising) or 1000 * (n - i) / n (falling), exactly, as with a
// product wide enough and a division per frame. Quotient and remainder of that
// product by n are carried from frame to frame instead, so no division is left in
// the loop: frame 0 has the quotient 0 or 1000 and the remainder 0.
class CGainRamp {
public:
  CGainRamp(bool rising, std::uint64_t n)
      : m_n(static_cast<std::int64_t>(n)), m_rising(rising), m_gain(rising ? 0 : 1000), m_rest(0) {}
  // The gain of the current frame; moves on to the next one.
  int Next() {
    const int gain = m_gain;
    if (m_rising) {
      for (m_rest += 1000; m_rest >= m_n; m_rest -= m_n) ++m_gain;
    } else {
      for (m_rest -= 1000; m_rest < 0; m_rest += m_n) --m_gain;
    }
    return gain;
  }

private:
  std::int64_t m_n;
  bool m_rising;
  int m_gain;
  std::int64_t m_rest;  // 0 <= m_rest < m_n between frames
};
