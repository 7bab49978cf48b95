// The MusicBrainz disc ID of a table of contents, computed by libdiscid
// (discid_put): SHA-1 over the first and last track numbers, the lead-out
// and every track's start (addresses + 150), in MusicBrainz's base64.
//
// Only the first session counts: on an Enhanced CD the data tracks that
// close the disc lie in a second session, so the ID ends with the last audio
// track, and its lead-out is the first data track's start less the gap
// between the sessions (11,400 blocks).
#pragma once

#include "checksum/discid.h"

#include <QString>

// firstTrack is the number of the table's first track. Empty when the table
// gives no ID: no audio track, more than 99 tracks, or addresses that do
// not rise.
QString musicBrainzDiscId(const DiscToc &toc, int firstTrack = 1);
