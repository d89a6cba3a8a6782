// The time elements of an iXML chunk, moved with the first frame a clip takes
// from its source: BWF_TIME_REFERENCE_LOW and _HIGH (the 64-bit time reference,
// in frames at the file's rate) and TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO and _HI
// (counted at TIMESTAMP_SAMPLE_RATE where that element is given). Only the text
// between an element's tags changes; every other byte stays as it is, and
// elements inside comments and CDATA sections are no elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

// Moves the elements in xml: the time reference becomes timeReference where one
// is given (the bext chunk's new value), else the element's own value plus
// firstFrame; the samples since midnight grow by firstFrame converted from
// fileRate to the time stamp's rate (floor). False, with xml unchanged, when an
// element is opened but not closed or holds something other than a decimal
// number, or when a moved value would pass 64 bits; elements that are not there
// are left out of the change.
bool MoveIxmlTime(std::string& xml, std::optional<std::uint64_t> timeReference, std::uint64_t firstFrame,
                  ULONG fileRate);
