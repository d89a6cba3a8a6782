// A WAV file's own markers as a cut list: the points of its cue chunk
// (wave/CuePoints.h), often those of the source itself, in the order of their
// frames (a cue chunk lists them in any order). A point stands at the frame its
// dwSampleOffset gives; one with an ltxt entry whose sample length is above 0 is
// a range [offset, offset + length), any other a point. A point's label is its
// labl text, else its note text, else none. As in a text list, all points split
// the source and all ranges are clips; a mix is refused.
#pragma once

#include <vector>

#include "app/CutList.h"

// Whether the file is a regular file that starts as a WAV file: RIFF, RF64 or
// BW64 at byte 0 and WAVE at byte 8. Reads nothing of any other file (a pipe
// keeps its bytes for the list's reader).
bool IsWavFile(const char* fileName);

// The clips of the file's markers. Throws the messages of a WAV file that cannot
// be opened, "file FILE holds no markers" (no cue chunk, or no points), "file
// FILE: its cue chunk's count disagrees with its size" and the other faults of
// its cue chunk and adtl lists, a rate other than the source's, two split points
// on one frame (naming both IDs), a mix of points and ranges, and "file FILE:
// marker ID at frame F lies past the end" for a marker at or past the end of the
// source. A range that ends past the end of the source is cut to it.
std::vector<SClip> ReadMarkerList(const char* fileName, const SListSource& source);
