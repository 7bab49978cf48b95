// A scriptable stand-in for every drive behind the calls of cdaudio.h, for
// the program's own tests: in-memory discs whose frame bytes are a function
// of the block number, faults to order, and counters of every call.
// install() replaces the drive list until uninstall(), which goes back to
// the real drives and the images named in TAVREL_CD_IMAGES (read afresh).
// Both close every open handle and reset faults and counters. From the first
// use of any of these on, the counters count calls whatever drive list is in
// place, as the library's observer; faults touch fake drives only, which
// apply them themselves.
#pragma once

#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakedisc {

struct Disc {
    std::string idText = "FAKE DRIVE 1.0"; // may hold zero bytes; up to all 65 bytes of the field
    bool present = true;                 // false: ReadTOC fails as with no disc
    std::vector<int32_t> trackStarts{0}; // first block of each track
    int32_t leadOut = 0;                 // first block after the last track
    // 0: a disc of one session. Otherwise the first block of a second, data
    // session: the tracks from there on are data, and the first session's
    // lead-out and the second's lead-in before it cannot be read.
    int32_t lastSessionStart = 0;
    std::set<int> dataTracks; // numbers (from 1) of further data tracks, such as the first of a mixed-mode disc
    bool realDrive = false;   // reads as a real drive's do (on the drive thread), not as an image's
    cdaudio::DiscInfo info;   // what the disc tells of itself while it is there
};

struct Faults {
    std::set<int> failingReads; // these ReadCDAudioLBA calls (from 1) fail, -7
    std::set<int> faultingReads; // these calls fault, as a broken driver would
    bool failReadToc = false;   // the drive cannot read its table: ReadTOC gives 0, last error -4
    bool failGetHandle = false; // the drive does not answer: GetCDHandle gives 0, last error -10
};

struct Counters {
    int readCalls = 0; // every ReadCDAudioLBA call, failed ones included
    int tocCalls = 0;
    int handleCalls = 0;
    int modifyCalls = 0;
    int seeks = 0;     // repositionings of the verifying reader (libcdio drives)
    std::vector<int32_t> closedHandles;                // each CloseCDHandle argument
    std::vector<std::pair<int32_t, int32_t>> reads;    // (StartBlock, FrameCount) per call
    HandleRequest lastHandleRequest{};
};

// A write through a null pointer, for the calls listed in faultingReads.
void faultNow();

// adapterCount -1: as many host adapters as discs.
void install(std::vector<Disc> discs, int32_t adapterCount = -1);
void uninstall();
Faults &faults();
Counters &counters();

// The bytes of block lba, the same for every fake disc.
inline uint8_t frameByte(int32_t lba, int offset)
{
    uint32_t x = static_cast<uint32_t>(lba) * 2352u + static_cast<uint32_t>(offset);
    x ^= x >> 13;
    x *= 0x9E3779B1u;
    return static_cast<uint8_t>(x >> 24);
}

} // namespace fakedisc
