// readbench: what reading through the CD-audio library costs. It makes a
// 10-minute toc image with mkdisc (big-endian, as cdrdao writes it) and
// reads all of it in the rippers' requests of 26 frames, side by side in
// one run:
//   through the library's own image reader, as the program reads images
//   through the library over libcdio-paranoia, as real drives are read
//   vs straight from libcdio (cdio_read_audio_sectors, no verification)
// and prints the best time of each over the runs and their ratios to the
// last. Every side must give the image's bytes (libcdio hands on the
// big-endian bin as it lies).
//
//   readbench [--mkdisc PATH] [--dir DIR] [--runs N] [--frames N]
// mkdisc is looked for next to this binary (../tools/mkdisc) unless given;
// DIR (default: bench-tmp beside the binary) holds the image.
#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include "imageoptions.h"
#include "straightread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void quiet(cdio_log_level_t, const char[]) { }

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The whole image through the library, as a ripper reads a track.
bool readThroughLibrary(const std::string &idText, long frames, std::vector<uint8_t> &out)
{
    DriveCatalogue list{};
    GetCDList(&list);
    int adapter = -1;
    for (const DriveRecord &rec : list.drives)
        if (idText == reinterpret_cast<const char *>(rec.IdText))
            adapter = rec.HostAdapter;
    if (adapter < 0)
        return false;
    HandleRequest h{};
    h.RecordSize = sizeof h;
    h.Version = 1;
    h.HostAdapter = static_cast<uint8_t>(adapter);
    h.Lun = 1;
    const int32_t handle = GetCDHandle(&h);
    if (!handle)
        return false;
    TrackTableRecord table{};
    bool ok = ReadTOC(handle, &table) == 1;
    auto request = std::make_unique<AudioReadRequest>();
    for (long done = 0; ok && done < frames;) {
        const auto n = static_cast<int32_t>(std::min<long>(MaxRequestFrames, frames - done));
        request->StartBlock = static_cast<int32_t>(done);
        request->FrameCount = n;
        request->DataSize = RequestDataBytes;
        ok = ReadCDAudioLBA(handle, request.get()) == 1;
        std::memcpy(out.data() + done * FrameBytes, request->FrameData, size_t(n) * FrameBytes);
        done += n;
    }
    CloseCDHandle(handle);
    return ok;
}

// The same requests straight from libcdio. A toc names its data file
// relative to the current folder, so it is opened from its own.
bool readDirectly(const std::string &dir, const std::string &tocName, long frames, std::vector<uint8_t> &out)
{
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    const bool ok = readStraight(tocName.c_str(), DRIVER_UNKNOWN, static_cast<int32_t>(frames), out.data());
    fs::current_path(here);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const ImageBenchOptions o = parseImageBenchOptions(argc, argv, ImageBenchOptions{}, 26L);
    cdio_log_set_handler(quiet);
    fs::create_directories(o.dir);
    const std::string toc = o.dir + "/readbench.toc";
    // Three tracks, so the verified side also reads on across boundaries.
    const long third = o.frames / 3;
    const std::string make = "\"" + o.mkdisc + "\" --toc --motorola \"" + toc + "\" " + std::to_string(third) + " "
        + std::to_string(third) + " " + std::to_string(o.frames - 2 * third) + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "readbench: mkdisc failed: %s\n", make.c_str());
        return 1;
    }
    const std::vector<uint8_t> bin = fileBytes(o.dir + "/readbench.bin");
    if (bin.size() != size_t(o.frames) * FrameBytes) {
        std::fprintf(stderr, "readbench: the image holds %zu bytes\n", bin.size());
        return 1;
    }
    std::vector<uint8_t> ownBytes = bin;
    for (size_t i = 0; i + 1 < ownBytes.size(); i += 2)
        std::swap(ownBytes[i], ownBytes[i + 1]);

    // The drive list for each side: the program's own, or libcdio's image
    // driver under paranoia.
    auto useOwnReader = [&toc] {
        setenv("TAVREL_CD_IMAGES", toc.c_str(), 1);
        cdaudio::forgetDrives();
    };
    auto useParanoia = [&toc] {
        cdaudio::DriveList drives;
        drives.push_back(cdaudio::makeCdioImageDrive(toc));
        cdaudio::replaceDrives(std::move(drives), -1);
    };
    const std::string id = "Image readbench.toc";
    std::vector<uint8_t> own(bin.size()), verified(bin.size()), direct(bin.size());
    double bestOwn = 1e30, bestVerified = 1e30, bestDirect = 1e30;
    // Once each untimed, so all find the image in the page cache.
    useOwnReader();
    bool ok = readDirectly(o.dir, "readbench.toc", o.frames, direct) && readThroughLibrary(id, o.frames, own);
    useParanoia();
    ok = ok && readThroughLibrary(id, o.frames, verified);
    for (int r = 0; ok && r < o.runs; ++r) {
        auto t0 = Clock::now();
        ok = readDirectly(o.dir, "readbench.toc", o.frames, direct);
        auto t1 = Clock::now();
        useOwnReader();
        auto t2 = Clock::now();
        ok = ok && readThroughLibrary(id, o.frames, own);
        auto t3 = Clock::now();
        useParanoia();
        auto t4 = Clock::now();
        ok = ok && readThroughLibrary(id, o.frames, verified);
        auto t5 = Clock::now();
        bestDirect = std::min(bestDirect, std::chrono::duration<double>(t1 - t0).count());
        bestOwn = std::min(bestOwn, std::chrono::duration<double>(t3 - t2).count());
        bestVerified = std::min(bestVerified, std::chrono::duration<double>(t5 - t4).count());
    }
    if (!ok) {
        std::fprintf(stderr, "readbench: a read failed\n");
        return 1;
    }
    if (own != ownBytes || verified != bin || direct != bin) {
        std::fprintf(stderr, "readbench: the bytes read differ from the image (own %s, verified %s, direct %s)\n",
                     own == ownBytes ? "same" : "differ", verified == bin ? "same" : "differ",
                     direct == bin ? "same" : "differ");
        return 1;
    }
    std::printf("read of a %ld-frame toc image in requests of 26, best of %d runs\n", o.frames, o.runs);
    std::printf("  own image reader              %8.3f s   %8.2fx\n", bestOwn, bestOwn / bestDirect);
    std::printf("  verified (libcdio-paranoia)   %8.3f s   %8.2fx   (target at most 1.30x)\n", bestVerified,
                bestVerified / bestDirect);
    std::printf("  direct (libcdio)              %8.3f s\n", bestDirect);
    return 0;
}
