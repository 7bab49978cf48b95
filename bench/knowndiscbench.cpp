// knowndiscbench: what a rip of a disc that the AccurateRip database knows
// costs beyond reading the disc once. A fake SCSI drive of 24x speed
// (support/fakedrive.h) holds a disc of ten tracks (five minutes unless
// told); the database is the tests' local server on 127.0.0.1
// (tests/lookup/localserver.h), which serves the disc's entry, fetched by
// the program's own lookup before each batch, as the window fetches it
// when the disc is chosen. Side by side in one run, in rounds whose sides
// take turns going first:
//   one streaming pass: the whole disc in requests of 26 frames straight
//                  from libcdio, nothing done with the audio;
//   known disc:    the engine's WAV batch, Start to the closing title, of
//                  the disc the database knows: each track read once;
//   unknown disc:  the same batch with no answer from the database: each
//                  track read through verification, as ever.
// It prints the median time of each side and the ratios to the streaming
// pass, the known disc's with the bound it is held to and whether it
// holds. The WAV files must be the disc's audio, and every track of the
// known disc must say that it was read once.
//
//   knowndiscbench [--rounds N] [--frames N] [--tracks N]
// The drive library is loaded by the benchmark itself; its scratch folder is
// bench-tmp beside the binary. Lookups go to the local server only.
#include "cdaudio/cddrive.h"
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "fakedrivebatch.h"
#include "headlesshost.h"
#include "lookup/accuraterip.h"
#include "lookup/disctoc.h"
#include "lookup/localserver.h"
#include "support/fakedrive.h"
#include "straightread.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void quiet(cdio_log_level_t, const char[]) { }

// The headless host with what the window would have of the database, and
// the report of the batch.
class KnownHost : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;

    std::vector<Pressing> knownPressings() const override { return pressings; }
    void batchEnded(const BatchReport &r) override { report = r; }

    std::vector<Pressing> pressings;
    BatchReport report;
};

// The database's answer for the disc in the drive, by the program's own
// lookup; empty when none came.
std::vector<Pressing> askDatabase()
{
    AccurateRipLookup lookup(lookupSettings());
    std::optional<LookupAnswer> answer;
    QEventLoop loop;
    QObject::connect(&lookup, &AccurateRipLookup::finished, &loop, [&](const LookupAnswer &a) {
        answer = a;
        loop.quit();
    });
    lookup.start(discIds(discTocOf(TrackTable)));
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    return answer && answer->status == LookupAnswer::Status::Found ? answer->pressings : std::vector<Pressing>();
}


enum SideKind { Stream, Known, Unknown, SideCount };
const char *const sideNames[SideCount] = {"one streaming pass", "known disc, WAV (engine)",
                                          "unknown disc, WAV (engine)"};

} // namespace

int main(int argc, char **argv)
{
    if (!fakedrivebatch::withFakeDrive("knowndiscbench"))
        return 1;
    cdio_log_set_handler(quiet);
    ::setenv("TAVREL_CD_IMAGES", "", 1);
    const fakedrivebatch::BatchBench bench = fakedrivebatch::batchBench("knowndiscbench", argc, argv, 24);
    const fakedrivebatch::BatchOptions &o = bench.options;
    const fakedrive::Disc &disc = bench.disc;

    // The database, on this machine only.
    LocalServer server;
    server.serve(accurateRipUrl(server.address(), discIds(tocOf(disc))).path(), answerBytes({pressingOf(disc)}));
    ::unsetenv("TAVREL_LOOKUPS");
    ::setenv("TAVREL_ACCURATERIP_URL", server.address().toUtf8().constData(), 1);

    std::vector<double> seconds[SideCount];
    int status = 0;
    for (int r = 0; r < o.rounds; ++r) {
        for (int k = 0; k < SideCount; ++k) {
            const auto side = static_cast<SideKind>((k + r) % SideCount);
            const QString folder = fakedrivebatch::sideFolder(bench.dir, side);
            const QStringList names = fakedrivebatch::insertAndChoose(disc, bench.discDir);
            KnownHost host(folder, false, names);
            bool ok = names.size() == static_cast<qsizetype>(o.tracks);
            // Asked when the disc is chosen, before Start.
            if (side == Known) {
                host.pressings = askDatabase();
                ok = ok && !host.pressings.empty();
            }
            const auto t0 = Clock::now();
            if (ok && side == Stream)
                ok = readStraight("/dev/sr0", DRIVER_DEVICE, o.frames);
            else if (ok)
                StartBatch(host);
            seconds[side].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            CloseDrive();
            if (side != Stream) {
                ok = ok && host.messages == 0 && host.lastTitle == QStringLiteral("Tavrel ( Obrin )")
                     && host.report.tracks.size() == static_cast<size_t>(o.tracks);
                for (const TrackReport &t : host.report.tracks)
                    ok = ok && t.reading == (side == Known ? TrackReport::Reading::Once : TrackReport::Reading::Verified);
                ok = ok && fakedrivebatch::wavFilesHoldTheAudio(folder, bench.starts);
            }
            if (!ok) {
                std::fprintf(stderr, "knowndiscbench: %s failed in round %d\n", sideNames[side], r + 1);
                status = 1;
            }
        }
        std::fprintf(stderr, "knowndiscbench: round %d of %d done\n", r + 1, o.rounds);
    }
    fakedrive::removeDrive();
    ::setenv("TAVREL_LOOKUPS", "off", 1);

    std::printf("a %d-frame disc of %d tracks on a fake 24x drive, the database on 127.0.0.1, "
                "median of %d rounds\n", o.frames, o.tracks, o.rounds);
    for (int s = 0; s < SideCount; ++s)
        std::printf("  %-34s %8.2f s\n", sideNames[s], fakedrivebatch::median(seconds[s]));
    const double pass = fakedrivebatch::median(seconds[Stream]);
    struct Bound {
        SideKind side;
        double most; // 0: shown, held to nothing
    } bounds[] = {{Known, 1.10}, {Unknown, 0}};
    for (const Bound &b : bounds)
        fakedrivebatch::printRatio(std::string(sideNames[b.side]) + " / one pass",
                                   fakedrivebatch::median(seconds[b.side]) / pass, b.most);
    return status;
}
