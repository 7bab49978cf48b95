// The CD-audio library: CD drives and disc images behind one set of calls.
// Drives are numbered in a fixed order: the CD drives that libcdio finds,
// then one drive per path in TAVREL_CD_IMAGES (separated by ':'). Drive k
// (from 0) answers at host adapter k, target 0, LUN 1.
//
// Every record is byte-packed and little-endian unless a field says
// big-endian; the program and the library share these layouts.
// Results: 1 is success for ReadTOC and ReadCDAudioLBA; GetCDHandle gives a
// handle of 1 to 255 or 0; GetAspiLibError gives the code of the last
// failure (0 after a success), one of CdAudioError.
// A drive without a disc, and an image that cannot be read, still gives a
// handle; its ReadTOC then fails with AspiManager, and GetDriveProblem
// tells why, where more can be told than that no disc is in the drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)

// One drive as the library describes it.
struct DriveRecord {
    uint8_t HostAdapter;
    uint8_t Target;
    uint8_t Lun;
    uint8_t reserved3;
    uint8_t IdText[65];    // identification text, zero bytes after it
    uint8_t reserved69[52];
};

// What GetCDList fills: two header bytes, then up to 8 drive records.
struct DriveCatalogue {
    uint8_t header[2];
    DriveRecord drives[8];
};

// What GetCDHandle is given to open a drive.
struct HandleRequest {
    uint8_t RecordSize; // 12
    uint8_t Version;    // 1
    uint8_t HostAdapter;
    uint8_t Target;
    uint8_t Lun;
    uint8_t reserved5;
    uint8_t reserved6[6];
};

// One track descriptor of the READ TOC (format 0) response.
struct TocEntry {
    uint8_t reserved0;
    uint8_t AdrControl;
    uint8_t TrackNumber;
    uint8_t reserved3;
    uint8_t Address[4]; // the track's first block, big-endian
};

// The table of contents: room for 99 tracks and the lead-out.
struct TrackTableRecord {
    uint8_t DataLength[2]; // big-endian
    uint8_t FirstTrack;
    uint8_t LastTrack;
    TocEntry Entries[100];
};

constexpr int32_t FrameBytes = 2352;
constexpr int32_t MaxRequestFrames = 26;
constexpr int32_t RequestDataBytes = MaxRequestFrames * FrameBytes; // 61152

// A read request: 24 header bytes, then room for 26 frames.
struct AudioReadRequest {
    int32_t StartBlock;
    int32_t FrameCount;
    int32_t DataSize;
    int32_t reserved12;
    int32_t reserved16;
    int32_t reserved20;
    uint8_t FrameData[RequestDataBytes];
};

// How the disc under a handle is laid out in sessions, as far as its drive
// tells. A track that ends in the gap between two sessions really ends at
// the first session's lead-out.
struct SessionInfo {
    int32_t LastSessionStart; // first block of the last session; 0: one session
    int32_t FirstLeadOut;     // first block of the first session's lead-out
};

#pragma pack(pop)

static_assert(sizeof(DriveRecord) == 121);
static_assert(offsetof(DriveRecord, IdText) == 4);
static_assert(offsetof(DriveRecord, reserved69) == 69);
static_assert(sizeof(DriveCatalogue) == 970);
static_assert(offsetof(DriveCatalogue, drives) == 2);
static_assert(sizeof(HandleRequest) == 12);
static_assert(offsetof(HandleRequest, Lun) == 4);
static_assert(offsetof(HandleRequest, reserved6) == 6);
static_assert(sizeof(TocEntry) == 8);
static_assert(offsetof(TocEntry, Address) == 4);
static_assert(sizeof(TrackTableRecord) == 804);
static_assert(offsetof(TrackTableRecord, Entries) == 4);
static_assert(sizeof(AudioReadRequest) == 61176);
static_assert(offsetof(AudioReadRequest, DataSize) == 8);
static_assert(offsetof(AudioReadRequest, FrameData) == 24);
static_assert(sizeof(SessionInfo) == 8);
static_assert(offsetof(SessionInfo, FirstLeadOut) == 4);

namespace CdAudioError {
constexpr int32_t None = 0;
constexpr int32_t AspiManager = -4;    // also: no disc, unreadable image
constexpr int32_t BufferTooSmall = -6; // bad FrameCount or DataSize
constexpr int32_t ReadFailed = -7;     // read error, or past the lead-out
constexpr int32_t NoFreeHandle = -8;
constexpr int32_t NoSuchDevice = -10;
constexpr int32_t AlreadyOpen = -12;
constexpr int32_t BadRequest = -13;
constexpr int32_t BadVersion = -14;
constexpr int32_t Unverified = -15;    // a frame that verification could not prove within its retries
// The drive says its disc is gone (sense "medium not present"): no later
// read can succeed until a disc is put in and its table read again. Outside
// the table of texts; the rippers say it in words of their own.
constexpr int32_t DiscRemoved = -20;
// The read was asked to end (SetReadInterrupt) before it could; outside the
// table of texts too.
constexpr int32_t Interrupted = -21;
}

int32_t GetNumAdapters();
int32_t GetCDList(DriveCatalogue *list);
int32_t GetCDHandle(const HandleRequest *request);
int32_t ModifyCDParms(int32_t handle, int32_t parameter, int32_t value);
int32_t ReadTOC(int32_t handle, TrackTableRecord *table);
int32_t ReadCDAudioLBA(int32_t handle, AudioReadRequest *request);
int32_t CloseCDHandle(int32_t handle);
// 1 = success, with info filled; fails like ReadTOC.
int32_t ReadSessionInfo(int32_t handle, SessionInfo *info);
int32_t GetAspiLibError();

// While on, a drive's read under way on another thread ends as soon as the
// drive answers its command in hand, failing with Interrupted, and so does
// every read of a drive that needs more than one command. Any thread may
// call it; a read that the drive serves at once is not held up by it.
void SetReadInterrupt(bool on);

// Off (0) by default for every handle, and again whenever a handle is
// given: audio frames come through verification (a real drive's reads are
// checked and repaired by paranoia). On (1): ReadCDAudioLBA reads a real
// drive's audio once, as the drive gives it, one command per request, with
// nothing checked; for a caller that proves the audio by other means, such
// as known checksums. Disc images read the same either way: they are
// exact. 1 = success; fails with AspiManager when no drive is open under
// handle.
int32_t SetUnverifiedReads(int32_t handle, int32_t on);

// True when the drive open under handle is a real CD drive, whose reads take
// the drive's time (milliseconds, and seconds over a damaged part); false for
// disc images, and when no drive is open under it.
bool DriveReadsTakeTime(int32_t handle);

// Why a drive or image could not be opened or its table of contents read.
// Each kind names what its record's fields hold; file is the file the
// problem is about: the image or device itself, or a data file of the image.
namespace CdAudioProblem {
constexpr int32_t None = 0;         // opened and read, or a drive without a disc
constexpr int32_t NotFound = 1;     // file does not exist
constexpr int32_t AccessDenied = 2; // file may not be opened; owner, group, groupMayRead
constexpr int32_t OpenFailed = 3;   // file cannot be opened; systemError (0: not known)
constexpr int32_t NotASheet = 4;    // the image holds binary data or is too large for a cue sheet
constexpr int32_t SheetLine = 5;    // line is malformed; line 0: the sheet as a whole (a cue sheet or a toc file)
constexpr int32_t FileType = 6;     // line names a data file of a type that is not read
constexpr int32_t TrackMode = 7;    // line is a track whose sectors are not audio frames
constexpr int32_t NoIndex = 8;      // line is a track that has no INDEX 01
constexpr int32_t TrackOrder = 9;   // line starts a track before the start of the one before
constexpr int32_t PastEnd = 10;     // line starts a track at or past the end of file
constexpr int32_t TrackCount = 11;  // tracks: the sheet holds none, or more than 99
constexpr int32_t DataCut = 12;     // file is cut short
constexpr int32_t NotCdAudio = 13;  // file is not 44.1 kHz 16-bit stereo PCM; rate, bits, channels
constexpr int32_t NotAnImage = 14;  // libcdio cannot read the image
constexpr int32_t TooLong = 15;     // the disc has more blocks than a block number holds
// file (the image or a data file of it) is no plain file but:
constexpr int32_t IsFolder = 16;
constexpr int32_t IsDevice = 17;
constexpr int32_t IsPipe = 18;      // a named pipe or a socket
constexpr int32_t ImageDamaged = 19; // the image's own description of the disc is broken; detail says how
constexpr int32_t UnknownImageType = 20; // the file's name names no kind of image that is read
}

struct DriveProblem {
    int32_t kind = CdAudioProblem::None;
    bool device = false;     // a CD drive, not a disc image
    std::string source;      // the drive's device or the image's path
    std::string file;
    int32_t line = 0;        // line of the cue sheet, from 1
    std::string lineText;    // that line as it stands in the sheet
    int32_t tracks = 0;
    int32_t systemError = 0; // errno
    std::string owner;       // empty when not known
    std::string group;
    bool groupMayRead = false;
    // What a WAVE file that is not CD audio holds; all 0 where it is not
    // PCM, or no WAVE file at all.
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t channels = 0;
    std::string detail;      // what is broken, as words for the user: "its footer points past the end of the file"
};

// Fills problem for the drive open under handle; false, and problem
// untouched, when no drive is open under it.
bool GetDriveProblem(int32_t handle, DriveProblem *problem);

namespace cdaudio {
struct DiscInfo;
}
// Fills info with what the disc under handle tells of itself (its CD-Text,
// ISRCs and catalogue number; cdaudio/cddrive.h); false, and info
// untouched, when no drive is open under it.
bool GetDiscInfo(int32_t handle, cdaudio::DiscInfo *info);

// Empty when the library started; otherwise a sentence for the user on why
// drives could not be looked for (images still work).
const char *CdAudioStartupProblem();

// True while the file with this device and inode number is a data file of a
// disc image that is open (a handle is given for it): a writer must leave
// it alone, whatever leases or locks its file system offers.
bool IsOpenImageFile(uint64_t device, uint64_t inode);
