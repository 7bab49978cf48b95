// The library's inside: one abstract drive that real drives and disc images
// implement (and tests put drives of their own behind), and the drive list
// that the calls of cdaudio.h work on. A drive is opened when a handle is given for it and
// closed with that handle; its table of contents and frames are asked for
// only while it is open.
#pragma once

#include "cdaudio/cdaudio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cdaudio {

struct TocTrack {
    int32_t start = 0;     // first block (INDEX 01), as a logical block number
    uint8_t number = 1;    // track number on the disc
    bool data = false;     // a data track rather than audio
};

struct Toc {
    std::vector<TocTrack> tracks; // disc order
    int32_t leadOut = 0;          // first block after the last track
    // First block of the disc's last session; 0 on a disc of one session,
    // and where the drive cannot tell.
    int32_t lastSessionStart = 0;
};

// Text that a disc's CD-Text (or an image's sheet) gives for the disc or one
// track; empty fields where it gives none. Only the first language block.
struct CdText {
    std::string title;
    std::string performer;
    std::string songwriter;
};

struct TrackInfo {
    uint8_t number = 1;       // as in the table of contents
    std::string isrc;         // 12 characters, or empty
    bool preEmphasis = false; // the audio was recorded with pre-emphasis
    CdText text;
};

// What a disc tells of itself beyond its layout.
struct DiscInfo {
    std::string catalogue;         // the media catalogue number (13 digits), or empty
    CdText text;                   // for the disc as a whole
    std::vector<TrackInfo> tracks; // disc order, one per track of the table; empty: nothing known
};

// From the first session's lead-out to the first track of the next session
// of a multi-session disc: 6,750 blocks of lead-out, 4,500 of the next
// lead-in and 150 of the first track's pregap, none of them audio.
constexpr int32_t SessionGapBlocks = 6750 + 4500 + 150;

class CdDrive {
public:
    virtual ~CdDrive() = default;

    // Identification bytes for the drive record; cut to the field by the
    // caller, to idTextRoom() bytes.
    virtual std::string idText() const = 0;
    // Every text keeps a terminating zero in the field unless its drive
    // says it may fill all of it.
    virtual size_t idTextRoom() const { return sizeof(DriveRecord::IdText) - 1; }

    // False: nothing answers at the drive's address any more, as with a
    // drive that is gone; no handle is then given for it.
    virtual bool answers() const { return true; }

    // A drive opens even without a readable disc, as a real drive does; the
    // disc's absence shows in toc() and readFrames().
    virtual void open() = 0;
    virtual void close() = 0;

    // False: no disc, or a disc whose table cannot be read.
    virtual bool toc(Toc &out) = 0;

    // Why the last open() or toc() failed; None when nothing more is known
    // than that no disc is there.
    virtual DriveProblem problem() const { return {}; }

    // count frames from lba on into out (count * 2352 bytes, disc order);
    // the range has been checked against the lead-out. False: read failed,
    // for the reason that readError() then gives.
    virtual bool readFrames(int32_t lba, int32_t count, uint8_t *out) = 0;
    virtual int32_t readError() const;
    // The same frames as the drive gives them, without verification; fails
    // as readFrames does. By default readFrames: a drive whose reads are
    // exact has nothing to leave out.
    virtual bool readFramesUnverified(int32_t lba, int32_t count, uint8_t *out) { return readFrames(lba, count, out); }

    // What the open disc tells of itself; all empty when it tells nothing
    // or no disc is open.
    virtual DiscInfo discInfo() const { return {}; }
    // A real drive, whose reads take the drive's time.
    virtual bool readsTakeTime() const { return false; }
};

using DriveList = std::vector<std::unique_ptr<CdDrive>>;

// Replaces the drive list and closes every handle. adapterCount -1: one host
// adapter per drive (at most 7).
void replaceDrives(DriveList drives, int32_t adapterCount = -1);

// Forgets the drive list; the next call rebuilds it from the system.
void forgetDrives();

// The CD drives libcdio finds, then one drive per path in TAVREL_CD_IMAGES.
// problem gets a sentence for the user when drives cannot be looked for.
DriveList systemDrives(std::string &problem);

// The drive for the disc image at path, by its name's ending: a cue sheet or
// a cdrdao toc file or a Nero image through our own readers, any other file
// through libcdio.
std::unique_ptr<CdDrive> makeImageDrive(const std::string &path);
std::unique_ptr<CdDrive> makeCueImageDrive(const std::string &path);
std::unique_ptr<CdDrive> makeTocImageDrive(const std::string &path);
std::unique_ptr<CdDrive> makeNrgImageDrive(const std::string &path);
// libcdio's own image drivers, read through paranoia: for the tests of the
// verifying reader, which need a disc that libcdio serves without a drive.
std::unique_ptr<CdDrive> makeCdioImageDrive(const std::string &path);

// A CD drive at a device path, read through libcdio's device driver.
std::unique_ptr<CdDrive> makeDeviceDrive(const std::string &device);

// The block devices prefix0 to prefix31 that the user may not read; libcdio
// does not list them as drives.
std::vector<std::string> drivesDeniedToUser(const std::string &prefix);

// The reason that opening path failed with errno error: NotFound,
// AccessDenied with the owner and group that stat gives, or OpenFailed.
DriveProblem openProblem(const std::string &source, const std::string &path, int error, bool device);

// The identification text of an image drive.
std::string imageIdText(const std::string &path);

} // namespace cdaudio
