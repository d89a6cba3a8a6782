// A CD cue sheet as a cut list: one clip per track of the one file it describes.
//
// A text is a cue sheet when its first line that is neither blank nor a REM line
// starts with a cue-sheet keyword and one of its lines is a FILE line. Keywords
// are read in any case; a line's words are separated by blanks, tabs and CRs; a
// byte-order mark is dropped (CLineReader).
// - FILE name WAVE: the name quoted or not; it need not be the source's (an image
//   is often renamed). A sheet has one FILE line, of the type WAVE.
// - TRACK nn AUDIO: a track. It starts at its INDEX 01 mm:ss:ff (75 ff a second),
//   frame (mm * 60 + ss) * rate + floor((2 * ff * rate + 75) / 150), exact at the
//   CD rates and their multiples; it ends where the next track starts (the next
//   track's pregap, from its INDEX 00, plays as part of the track before), the
//   last one at the end of the source. The audio before the first track is not
//   written.
// - TITLE: the label of the track it stands in, quotes dropped; a TITLE before
//   the first TRACK is the disc's and labels nothing.
// - REM, PERFORMER, SONGWRITER, ISRC, FLAGS, CATALOG, CDTEXTFILE, POSTGAP, PREGAP
//   and INDEX numbers other than 00 and 01 are read and passed over.
// Clips are numbered by their place in the sheet.
#pragma once

#include <string>
#include <vector>

#include "app/CutList.h"
#include "app/ListLines.h"

// Whether the lines are those of a cue sheet; reads as far as it must to tell.
bool IsCueSheet(CListLines& lines);

// The clips of the sheet's tracks, the lines read from the first. Throws
// "FILE:LINE: " and what is wrong for the first fault in line order: a second
// FILE line, a type other than WAVE, a track other than AUDIO, a track without
// INDEX 01, an INDEX 01 not above the one before, an INDEX 00 below the previous
// track's INDEX 01, ss of 60 or more, ff of 75 or more, a track at or past the
// end of the source, an unknown keyword or a line that is not of its keyword's
// form; "FILE: holds no clips" for a sheet without tracks. notes (may be null)
// gets the line that says how much audio before the first track is left out.
std::vector<SClip> ReadCueSheet(CListLines& lines, const SListSource& source, std::vector<std::string>* notes);
