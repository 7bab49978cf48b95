// An ID3v2.4 tag as the bytes that open an MP3 file, rendered by TagLib, so
// that the tag is written ahead of the audio as the file is made and no
// file is rewritten afterwards. Texts are UTF-8; the fields follow the
// frames that players and taggers read:
//   title TIT2, artist TPE1, album TALB, album artist TPE2,
//   track "n/total" TRCK, disc "n/total" TPOS, date TDRC, ISRC TSRC,
//   catalogue number TXXX "CATALOGNUMBER",
//   MusicBrainz release TXXX "MusicBrainz Album Id", disc TXXX
//   "MusicBrainz Disc Id", recording UFID "http://musicbrainz.org".
// A tag with nothing in it renders as no bytes at all.
#pragma once

#include "tags/tracktags.h"

#include <QByteArray>

QByteArray renderId3v2Tag(const TrackTags &tags);

