// Any bytes as the service's answer: the parser must neither crash nor read
// out of bounds, and what it gives must keep its own limits.
#include "musicbrainz/release.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const int tracks : {0, 3}) {
        const ParsedReleases parsed = parseDiscIdAnswer(json, QStringLiteral("abc-"), tracks);
        if (parsed.releases.size() > 100 || (!parsed.problem.isEmpty() && !parsed.releases.empty()))
            std::abort();
        for (const Release &r : parsed.releases) {
            if (r.tracks.size() > 99 || (tracks > 0 && r.trackCount != tracks) || r.title.size() > 1000)
                std::abort();
            releaseLine(r);
        }
    }
    return 0;
}
