// checksumbench: what the per-track checksums (CRC-32, AccurateRip v1 and
// v2, frame 450) cost a rip. It makes a 10-minute toc image of 3 tracks with
// mkdisc and runs, in alternating order within each round:
//   the rip's read through the CD-audio library (libcdio-paranoia, full
//   verification) in requests of 26 frames, without and with the checksums
//   fed request by request;
//   a plain copy of the same audio from memory in the same requests, without
//   and with the checksums, and with the offset scan (the v1 sum at every
//   offset within +-2,940 pairs) as well: the cost laid bare;
// and prints the median time of each side and the median of each round's
// ratio, with the lowest and highest ratio beside it. Both reads must give
// the same checksums.
//
//   checksumbench [--mkdisc PATH] [--dir DIR] [--runs N] [--frames N]
// mkdisc is looked for next to this binary (../tools/mkdisc) unless given;
// DIR (default: bench-tmp beside the binary) holds the image.
#include "cdaudio/cdaudio.h"
#include "checksum/accuraterip.h"
#include "checksum/offsetscan.h"
#include "imageoptions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The disc's tracks as frame ranges.
struct Disc {
    std::vector<long> starts; // and the end as the last entry
};

struct Checksums {
    std::vector<TrackSums> tracks;
    bool operator==(const Checksums &o) const
    {
        if (tracks.size() != o.tracks.size())
            return false;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].crc32 != o.tracks[i].crc32 || tracks[i].v1 != o.tracks[i].v1 || tracks[i].v2 != o.tracks[i].v2)
                return false;
        return true;
    }
};

// Something every side leaves, so that no work can be left out.
volatile uint8_t sink;

// Reads each track in requests of up to 26 frames through read(start, n,
// out), handing each request to the track's checksums when asked, and to
// its offset scan (fed the track alone here, which costs the same as with
// its margins).
bool ripAll(const Disc &disc, bool checksums, bool scan, Checksums &sums,
            const std::function<bool(long, int32_t, uint8_t *)> &read)
{
    std::vector<uint8_t> block(RequestDataBytes);
    sums.tracks.clear();
    const size_t count = disc.starts.size() - 1;
    for (size_t t = 0; t < count; ++t) {
        const long first = disc.starts[t];
        const long end = disc.starts[t + 1];
        const TrackPlace place{int64_t(end - first) * samplesPerFrame, t == 0, t + 1 == count};
        TrackChecksums track(place);
        OffsetScan offsets(place);
        for (long at = first; at < end;) {
            const auto n = int32_t(std::min<long>(MaxRequestFrames, end - at));
            if (!read(at, n, block.data()))
                return false;
            const size_t bytes = size_t(n) * FrameBytes;
            if (checksums)
                track.add(block.data(), bytes);
            if (scan)
                offsets.add(block.data(), bytes);
            sink = block[bytes - 1];
            at += n;
        }
        sums.tracks.push_back(track.sums());
        if (scan)
            sink = uint8_t(offsets.sums().v1[0]);
    }
    return true;
}

int32_t openImage(const std::string &idText)
{
    DriveCatalogue list{};
    GetCDList(&list);
    for (const DriveRecord &rec : list.drives) {
        if (idText != reinterpret_cast<const char *>(rec.IdText))
            continue;
        HandleRequest h{};
        h.RecordSize = sizeof h;
        h.Version = 1;
        h.HostAdapter = rec.HostAdapter;
        h.Lun = 1;
        const int32_t handle = GetCDHandle(&h);
        TrackTableRecord table{};
        if (handle && ReadTOC(handle, &table) == 1)
            return handle;
    }
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    ImageBenchOptions defaults;
    defaults.runs = 7;
    const ImageBenchOptions o = parseImageBenchOptions(argc, argv, defaults, 3L * MaxRequestFrames);
    fs::create_directories(o.dir);
    const std::string toc = o.dir + "/checksumbench.toc";
    const long third = o.frames / 3;
    const Disc disc{{0, third, 2 * third, o.frames}};
    const std::string make = "\"" + o.mkdisc + "\" --toc \"" + toc + "\" " + std::to_string(third) + " "
        + std::to_string(third) + " " + std::to_string(o.frames - 2 * third) + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "checksumbench: mkdisc failed: %s\n", make.c_str());
        return 1;
    }
    std::ifstream binFile(o.dir + "/checksumbench.bin", std::ios::binary);
    const std::vector<uint8_t> bin{std::istreambuf_iterator<char>(binFile), std::istreambuf_iterator<char>()};
    if (bin.size() != size_t(o.frames) * FrameBytes) {
        std::fprintf(stderr, "checksumbench: the image holds %zu bytes\n", bin.size());
        return 1;
    }
    setenv("TAVREL_CD_IMAGES", toc.c_str(), 1);
    const int32_t handle = openImage("Image checksumbench.toc");
    if (!handle) {
        std::fprintf(stderr, "checksumbench: the image cannot be opened through the library\n");
        return 1;
    }
    auto request = std::make_unique<AudioReadRequest>();
    const auto libraryRead = [&](long start, int32_t n, uint8_t *out) {
        request->StartBlock = int32_t(start);
        request->FrameCount = n;
        request->DataSize = RequestDataBytes;
        if (ReadCDAudioLBA(handle, request.get()) != 1)
            return false;
        std::memcpy(out, request->FrameData, size_t(n) * FrameBytes);
        return true;
    };
    const auto memoryRead = [&](long start, int32_t n, uint8_t *out) {
        std::memcpy(out, bin.data() + start * FrameBytes, size_t(n) * FrameBytes);
        return true;
    };

    struct Side {
        const char *name;
        bool library, checksums, scan;
        std::vector<double> times;
        Checksums sums;
    };
    Side sides[] = {
        {"library read", true, false, false, {}, {}},
        {"library read + checksums", true, true, false, {}, {}},
        {"copy", false, false, false, {}, {}},
        {"copy + checksums", false, true, false, {}, {}},
        {"copy + checksums + offset scan", false, true, true, {}, {}},
    };
    constexpr size_t sideCount = std::size(sides);
    // Once each untimed, so that the image is in the page cache.
    for (Side &s : sides)
        if (!ripAll(disc, s.checksums, s.scan, s.sums, s.library ? std::function(libraryRead) : std::function(memoryRead)))
            return std::fprintf(stderr, "checksumbench: a read failed\n"), 1;
    for (int r = 0; r < o.runs; ++r) {
        for (size_t k = 0; k < sideCount; ++k) {
            Side &s = sides[(r % 2 ? sideCount - 1 - k : k)];
            const auto t0 = Clock::now();
            ripAll(disc, s.checksums, s.scan, s.sums, s.library ? std::function(libraryRead) : std::function(memoryRead));
            s.times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    CloseCDHandle(handle);
    if (!(sides[1].sums == sides[3].sums)) {
        std::fprintf(stderr, "checksumbench: the two reads give different checksums\n");
        return 1;
    }

    std::printf("checksums of a %ld-frame toc image in 3 tracks, requests of 26 frames, %d rounds\n", o.frames,
                o.runs);
    for (const Side &s : sides)
        std::printf("  %-32s %8.3f s   %7.0f MB/s\n", s.name, median(s.times),
                    double(bin.size()) / median(s.times) / 1e6);
    const auto ratio = [&](size_t with, size_t without, const char *what) {
        std::vector<double> r;
        for (int i = 0; i < o.runs; ++i)
            r.push_back(sides[with].times[size_t(i)] / sides[without].times[size_t(i)]);
        std::printf("  %-32s %8.3fx  (lowest %.3fx, highest %.3fx)\n", what, median(r),
                    *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
    };
    ratio(1, 0, "rip read with / without");
    ratio(3, 2, "copy with / without");
    ratio(4, 2, "copy with scan / without");
    for (size_t t = 0; t < sides[1].sums.tracks.size(); ++t) {
        const TrackSums &s = sides[1].sums.tracks[t];
        std::printf("  track %zu: CRC32 %08X, AccurateRip v1 %08X, v2 %08X\n", t + 1, s.crc32, s.v1, s.v2);
    }
    return 0;
}
