// Series of tones by which the allocator and its reports draw attention.
#pragma once

#include <span>

#include "platform/types.h"

struct STone {
  ULONG frequency;  // Hz
  ULONG ms;
};

// Sounds the tones one after the other (DosBeep).
void TgPlayTones(std::span<const STone> tones);

// A series of 50-ms tones rising in steps of 500 Hz, from 1000 Hz up to last Hz.
void TgPlayRisingTones(ULONG last);
