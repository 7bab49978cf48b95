#include "lookup/disctoc.h"

namespace {

constexpr uint8_t dataTrackBit = 0x04;

int32_t lbaOf(const TocEntry &e)
{
    return int32_t(uint32_t(e.Address[0]) << 24 | uint32_t(e.Address[1]) << 16 | uint32_t(e.Address[2]) << 8
                   | uint32_t(e.Address[3]));
}

} // namespace

DiscToc discTocOf(const TrackTableRecord &table)
{
    DiscToc toc;
    // Track numbers start at 1: a table that names none holds no tracks.
    int count = table.FirstTrack == 0 ? 0 : int(table.LastTrack) - int(table.FirstTrack) + 1;
    if (count < 0)
        count = 0;
    if (count > 99)
        count = 99;
    for (int i = 0; i < count; ++i)
        toc.tracks.push_back(TocTrack{lbaOf(table.Entries[i]), !(table.Entries[i].AdrControl & dataTrackBit)});
    toc.leadOut = lbaOf(table.Entries[count]);
    return toc;
}
