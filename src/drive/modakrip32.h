// The drive catalogue: lists the drives the CD-audio library finds, opens the
// chosen one, reads its table of contents into TrackTable and names its
// tracks. CurrentDrive and TrackTable live for the whole run and are shared
// with the rippers; nothing guards them, so the window must not choose a
// drive while a rip reads through CurrentDrive.
//
// ListDrives and SelectDrive never raise: SelectDrive runs its steps under
// the carry-on rule. The single-purpose helpers raise the reports noted.
#pragma once

#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern int32_t CurrentDrive;          // 0 when no drive is open
extern TrackTableRecord TrackTable;   // what the last ReadTOC wrote
// The session layout of the disc whose table TrackTable holds; one session
// (all zero) when it was not read.
extern SessionInfo DiscSessions;
// Audio hidden before track 1: when track 1 starts after block 0 and the
// blocks before it hold audio that is not all silence, SelectDrive lists
// "Track 00" first, for blocks 0 up to this block (track 1's start). 0: no
// such track, also where the drive will not read those blocks.
extern int32_t HiddenTrackEnd;

DriveRecord GetDriveRecord(int32_t index); // error 9 outside 0..7
bool OpenDrive(int32_t index);
void CloseDrive();
int32_t TocAddressToLba(const uint8_t (&address)[4]); // error 6 at 2^31 or more
// The end (exclusive) of the track that table entry `entry` follows: that
// entry's address, but the first session's lead-out for the audio track
// just before a data track of a later session, since the gap between the
// sessions holds no audio. Raises as TocAddressToLba; entry within 1..99.
int32_t TrackEndLba(int entry);
// True when table entry `entry` (from 0) is a data track, by the data bit of
// its control nibble. The caller keeps entry inside the table.
bool IsDataTrack(int entry);
QString AspiErrorText();
// The text of one library error code; the empty text for a code the table
// does not hold. AspiErrorText is this for the library's last error.
QString AspiErrorTextOf(int32_t code);
QString BytesToString(const uint8_t *bytes, std::size_t count);
QStringList ListDrives();
// The names begin with "Track 00" when the disc hides audio before track 1
// (HiddenTrackEnd), read once here.
// problem, when given, gets what the user is to be told about a drive that
// gave no names: why an image or a drive could not be opened or read. It
// stays empty when the drive opened, and for a drive that holds no disc.
QStringList SelectDrive(int32_t index, QString *problem = nullptr);
// What the disc in CurrentDrive tells of itself: CD-Text, ISRCs and the
// catalogue number, one track entry per track of its table in disc order;
// all empty when it tells nothing or no drive is open. Texts are UTF-8.
cdaudio::DiscInfo CurrentDiscInfo();
// The words for the user on a problem that the library reports.
QString DriveProblemText(const DriveProblem &problem);
