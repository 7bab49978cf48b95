// A track of a disc that the AccurateRip database knows, ripped from a real
// drive: read once at the drive's full speed, without verification, and
// kept when every frame of it was read and its sums match the database's
// entry for it; otherwise read again from its start through the verifying
// reader, into the same file, as every track of a disc the database does
// not know is read. The first reading speaks to nobody: its messages are
// kept back, and only the second reading's reach the window. Stop and a
// close keep their meaning: a track that they cut short is not read again,
// and a Stop seen during the first reading still ends the batch after the
// track. Internal to the engine.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/discid.h"
#include "engine/batchreport.h"

#include <functional>

class RipHost;

// Rips the track at tocIndex (into toc's tracks; -1 for audio hidden before
// track 1, which no pressing holds) through rip, the chosen ripper with the
// host it is given, once or twice. sums, and the batch's offset scans and
// retries, count the reading that is kept. How the track was read goes into
// report's reading and onceConfidence. Disc images, hidden audio, and
// tracks of which the host knows no pressing of the disc with an entry of
// some confidence are read once through rip with host, as ever. An error report of the second reading leaves for the caller.
// Whether ripKnownTrack reads the track once at full speed first.
bool readsOnceFirst(RipHost &host, const DiscToc &toc, int tocIndex);

void ripKnownTrack(RipHost &host, const DiscToc &toc, int tocIndex, TrackChecksums &sums,
                   const std::function<void(RipHost &)> &rip, TrackReport &report);
