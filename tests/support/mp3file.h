// Reading the MP3 files that a test made: a file opens with the ID3v2 tag
// of its track, and its first MPEG frame stands behind it.
#pragma once

#include <QByteArray>

#include <cstdint>

// The bytes behind the ID3v2 tag that file opens with, or all of them when
// it opens with none.
inline QByteArray behindTag(const QByteArray &file)
{
    if (file.size() < 10 || !file.startsWith("ID3"))
        return file;
    const auto b = [&](int i) { return static_cast<qsizetype>(static_cast<uint8_t>(file[i]) & 0x7F); };
    return file.mid(10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)));
}
