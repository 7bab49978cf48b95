// The ripping engine: the rip batch run by Start, Stop, and the two track
// rippers. Everything that meets the window runs on the user-interface
// thread; the rippers let window events run between read requests through
// the RipHost. The MP3 ripper encodes and writes each request on threads
// of its own while it reads the next, and reports a request's progress once
// it is on disk; in a batch, the next MP3 track is read while the ones
// before still encode (engine/mp3line.h), and the window sees every report
// and message in the order of the tracks.
#pragma once

#include "engine/riphost.h"
#include "mp3enc/mp3enc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern bool CancelRequested;

// Start's handler. While a batch runs, a second Start is ignored. Ticked
// entries whose names give one file are named in one message, and nothing
// is ripped. A data track is named in a message and skipped. A track
// whose file finds the output disk full ends the batch: every later track
// would fail the same way.
void StartBatch(RipHost &host);
// Stop's handler: sets CancelRequested and nothing else.
void StopBatch();
bool batchRunning();
// For a batch that nothing is left to show (its window went away): each
// ripper ends its track before its next request, a WAV track too, keeping
// what was read, and the batch starts no further track. Stop's flag cannot
// serve, since a WAV track runs to its end after Stop. Cleared when a batch
// or a ripper starts.
void AbandonBatch();
bool batchAbandoned();
// For a program that ends at once from inside a rip's event pump, where no
// code of the ripper will run again: the running track's file, if any, is
// fitted now to what it holds (a WAV header then states the audio written;
// an MP3 stream gets the encoder's last bytes) and closed, and the batch is abandoned, so that a ripper that does run on
// reads and writes nothing more. Raises nothing.
void CloseRunningTrackFile();

// The entry's text as the name of a file directly in the output folder:
// "/", the control characters (zero among them) and the characters that
// FAT and NTFS volumes refuse (\ : * ? " < > |) become "_", and "." or ".."
// alone, which name folders, become "_" or "__". Anything else stands as it
// is. Only the file's name: the tag keeps the text as it is.
QString TrackFileName(const QString &text);

// The path with "/" added, unless it already ends in one; "" gives "/".
QString AddBackslash(const QString &path);

// The record that Start hands to every MP3 track of its batch: all zero but
// the fields it sets, the bitrate from bitrateText() (rounded; empty, not a
// number or out of range: 0) and the preset from qualityIndex().
EncoderSettings encoderSettingsFor(const RipHost &host);
// The quality list's position to the encoder's preset number; 0 for none.
int32_t qualityPreset(int position);

// The range runs from startBlock up to, not including, endBlock. Both
// rippers tell the user, naming the file, when it cannot be created (the
// track is then not read) or a write fails (the track ends there). The WAV
// ripper lets error reports through to its caller, with its block given
// back and its file closed; a WAV file cut short by a failure gets a header
// for the audio it holds. A range too long for a WAV header (over 913,045
// frames, which only an image has) is named in a message and not ripped,
// and no file is made. The MP3 ripper shows every error report itself
// ("Kritična napaka...") and returns normally.
void RipTrackToWav(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock);
// tag, when given, is written as the file's first bytes, ahead of the audio
// (an ID3v2 tag, tags/id3tag.h); the MPEG frames behind it are the same as
// in a file without it.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings, const QByteArray &tag = QByteArray());

// The encoder's result code as a message; the empty text for unknown codes.
QString LameErrorText(int32_t code);
