// clsFileIo: the one writer of output files, a thin layer over the system's
// file calls. Every method reports by its result and never by a message or
// an error report, except writeWavHeader's overflow (error 6), which is
// raised before any byte is written. No buffer of its own: each write is one
// system call from the caller's memory. An open file is locked against every
// other opener until CloseFile; releasing the object does not close it.
#pragma once

#include <QString>

#include <cstdint>

class clsFileIo {
public:
    bool OpenFile(const QString &FileN);
    bool CloseFile();
    bool WriteBytes(const void *Pointer, int32_t Size);
    bool FlushBuffers();
    int32_t ReadBytes(void *Pointer, int32_t bytes);
    bool writeWavHeader(int32_t Lenght);

    static constexpr int InvalidHandle = -1;
    int handle() const { return m_handle; }
    const QString &fileName() const { return m_fileName; }

private:
    int m_handle = InvalidHandle;
    QString m_fileName;
};
