#include "checksum/crc32.h"

#include <zlib.h>

void Crc32::add(const void *data, size_t size)
{
    m_crc = static_cast<uint32_t>(crc32_z(m_crc, static_cast<const Bytef *>(data), size));
}
