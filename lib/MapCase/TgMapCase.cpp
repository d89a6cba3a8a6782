/*
 * Upper-cases the range chunk by chunk, 70000 bytes as 32768, 32768 and 4464; a failed chunk does
 * not stop the later ones.
 */
#include "lib/MapCase/TgMapCase.h"

APIRET TgMapCase(char* text, ULONG length, const COUNTRYCODE* country) {
  static constexpr COUNTRYCODE kDefault{0, KCodePage850};
  if (country == nullptr) country = &kDefault;
  APIRET rc = NO_ERROR;
  while (length > 0) {
    const ULONG chunk = length < kMapCaseChunk ? length : kMapCaseChunk;
    rc = DosMapCase(chunk, country, text);
    text += chunk;
    length -= chunk;
  }
  return rc;
}
