// Reading the MP3 files that a test made: a file opens with the ID3v2 tag
// of its track, and its first MPEG frame stands behind it.
#pragma once

#include <QByteArray>

#include <cstdint>

// The length of the ID3v2 tag that a file opening with head starts with,
// its ten header bytes included: 0 when it opens with none.
inline qsizetype id3TagBytes(const QByteArray &head)
{
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const auto b = [&](int i) { return static_cast<qsizetype>(static_cast<uint8_t>(head[i]) & 0x7F); };
    return 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
}

// The bytes behind the ID3v2 tag that file opens with, or all of them when
// it opens with none.
inline QByteArray behindTag(const QByteArray &file)
{
    return file.mid(id3TagBytes(file));
}
