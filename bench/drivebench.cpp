// drivebench: what verified reading costs on a CD drive. A fake SCSI drive
// of 48x speed (support/fakedrive.h: about 7 ms for 26 frames, plus a cost
// per seek) holds a disc of three tracks; the whole disc is read in the
// rippers' requests of 26 frames, side by side in one run:
//   through the CD-audio library (libcdio-paranoia, full verification)
//   vs straight from libcdio (cdio_read_audio_sectors, no verification)
// once on a clean drive and once with jitter (a share of the reads a few
// samples off), in alternating rounds. It prints the median time of each
// side, the frames the drive was asked for per frame of the disc, and the
// ratios. The verified side must give the disc's bytes; the direct side's
// wrong requests under jitter are counted.
//
//   drivebench [--rounds N] [--frames N] [--seek-us N] [--jitter PERCENT]
// The drive library is loaded by the benchmark itself; its scratch folder is
// bench-tmp beside the binary.
#include "cdaudio/cdaudio.h"
#include "support/fakedrive.h"
#include "straightread.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void quiet(cdio_log_level_t, const char[]) { }

struct Options {
    int rounds = 3;
    int32_t frames = 9000; // two minutes
    long seekUs = 10000;
    int jitter = 5;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--frames")
            o.frames = std::max(300, std::atoi(argv[i + 1]));
        else if (a == "--seek-us")
            o.seekUs = std::max(0L, std::atol(argv[i + 1]));
        else if (a == "--jitter")
            o.jitter = std::clamp(std::atoi(argv[i + 1]), 1, 100);
    }
    return o;
}

struct Side {
    std::vector<double> seconds;
    long framesAsked = 0; // of the drive, over all rounds
    int wrong = 0;        // requests whose bytes were not the disc's
    bool failed = false;

    double median() const
    {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
};

int wrongRequests(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    int wrong = 0;
    const size_t request = size_t(MaxRequestFrames) * FrameBytes;
    for (size_t at = 0; at < want.size(); at += request) {
        const size_t n = std::min(request, want.size() - at);
        wrong += std::memcmp(got.data() + at, want.data() + at, n) != 0;
    }
    return wrong;
}

// The whole disc through the library, as a ripper reads its tracks.
bool readThroughLibrary(int32_t frames, std::vector<uint8_t> &out)
{
    DriveCatalogue list{};
    GetCDList(&list);
    HandleRequest h{};
    h.RecordSize = sizeof h;
    h.Version = 1;
    h.HostAdapter = list.drives[0].HostAdapter;
    h.Lun = 1;
    const int32_t handle = GetCDHandle(&h);
    if (!handle)
        return false;
    TrackTableRecord table{};
    bool ok = ReadTOC(handle, &table) == 1;
    auto request = std::make_unique<AudioReadRequest>();
    for (int32_t done = 0; ok && done < frames;) {
        const int32_t n = std::min<int32_t>(MaxRequestFrames, frames - done);
        request->StartBlock = done;
        request->FrameCount = n;
        request->DataSize = RequestDataBytes;
        ok = ReadCDAudioLBA(handle, request.get()) == 1;
        std::memcpy(out.data() + size_t(done) * FrameBytes, request->FrameData, size_t(n) * FrameBytes);
        done += n;
    }
    CloseCDHandle(handle);
    return ok;
}


} // namespace

int main(int argc, char **argv)
{
    fakedrive::preloadSelf();
    if (!fakedrive::loaded()) {
        std::fprintf(stderr, "drivebench: the fake drive library could not be loaded\n");
        return 1;
    }
    const Options o = parse(argc, argv);
    cdio_log_set_handler(quiet);
    const fs::path dir = fs::canonical("/proc/self/exe").parent_path() / "bench-tmp" / "drivebench";
    fs::create_directories(dir);

    const int32_t third = o.frames / 3;
    fakedrive::Disc disc = fakedrive::Disc::audio({third, third, o.frames - 2 * third});
    // 48x: 75 frames a second, 48 times over; a read takes its frames' time.
    disc.delayFrameUs = 1000000 / (75 * 48);
    disc.delaySeekUs = o.seekUs;
    const std::vector<uint8_t> want = fakedrive::audioBytes(0, o.frames);
    std::vector<uint8_t> got(want.size());

    struct Case {
        const char *name;
        int jitter;
        Side verified, direct;
    } cases[] = {{"clean", 0, {}, {}}, {"jitter", o.jitter, {}, {}}};

    for (int r = 0; r < o.rounds; ++r) {
        for (Case &c : cases) {
            disc.jitterPercent = c.jitter;
            disc.jitterSamples = 8;
            disc.jitterSeed = r + 1;
            // Sides take turns going first, so neither always meets the
            // machine as the other left it.
            for (int k = 0; k < 2; ++k) {
                const bool verifiedSide = (k == 0) == (r % 2 == 0);
                fakedrive::insert(disc, dir.string());
                Side &side = verifiedSide ? c.verified : c.direct;
                std::fill(got.begin(), got.end(), 0);
                const auto t0 = Clock::now();
                const bool ok = verifiedSide ? readThroughLibrary(o.frames, got) : readStraight("/dev/sr0", DRIVER_DEVICE, o.frames, got.data());
                side.seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
                side.framesAsked += fakedrive::counters().framesRead;
                side.failed = side.failed || !ok;
                side.wrong += wrongRequests(got, want);
            }
        }
    }

    std::printf("a %d-frame disc of three tracks on a fake 48x drive (%ld us a frame, %ld us a seek), "
                "requests of 26, median of %d rounds\n",
                o.frames, disc.delayFrameUs, o.seekUs, o.rounds);
    int status = 0;
    for (const Case &c : cases) {
        const double perFrame = double(c.verified.framesAsked) / (double(o.frames) * o.rounds);
        const double directPerFrame = double(c.direct.framesAsked) / (double(o.frames) * o.rounds);
        std::printf("%s%s\n", c.name, c.jitter ? (" (" + std::to_string(c.jitter) + "% of reads up to 8 samples off)").c_str() : "");
        std::printf("  verified (libcdio-paranoia)  %8.2f s  %5.2f frames read a frame  %d wrong requests%s\n",
                    c.verified.median(), perFrame, c.verified.wrong, c.verified.failed ? "  FAILED" : "");
        std::printf("  direct (libcdio)             %8.2f s  %5.2f frames read a frame  %d wrong requests%s\n",
                    c.direct.median(), directPerFrame, c.direct.wrong, c.direct.failed ? "  FAILED" : "");
        std::printf("  ratio                        %8.2fx\n", c.verified.median() / c.direct.median());
        if (c.verified.wrong || c.verified.failed || c.direct.failed)
            status = 1;
    }
    fakedrive::removeDrive();
    return status;
}
