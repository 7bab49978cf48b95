// The table of contents as the drive library reads it (READ TOC, format 0),
// turned into what the disc identifiers are computed from: each track's
// start and kind, and the lead-out, which on an Enhanced CD is the end of
// its data session, as the identifiers want it.
#pragma once

#include "cdaudio/cdaudio.h"
#include "checksum/discid.h"

// Tracks FirstTrack ... LastTrack (at most 99) from entry 0 on, then the
// lead-out entry; none when FirstTrack is 0 or LastTrack lies before it. A track whose control bits mark data is not audio.
DiscToc discTocOf(const TrackTableRecord &table);
