/*
 * Sounds tones through DosBeep; a rising series up to 4500 Hz makes eight of them.
 */
#include "lib/Malloc/TgTones.h"

#include "platform/info.h"

void TgPlayTones(std::span<const STone> tones) {
  for (const STone& tone : tones) DosBeep(tone.frequency, tone.ms);
}

void TgPlayRisingTones(ULONG last) {
  for (ULONG frequency = 1000; frequency <= last; frequency += 500) DosBeep(frequency, 50);
}
