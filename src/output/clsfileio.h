// clsFileIo: the one writer of output files, a thin layer over the system's
// file calls. Every method reports by its result and never by a message or
// an error report, except writeWavHeader's overflow (error 6), which is
// raised before any byte is written. No buffer of its own: each write goes
// to the system from the caller's memory. An open file is locked against
// every other opener until CloseFile; releasing the object does not close it.
// After CloseFile the object keeps its handle number and name, but no method
// touches the file again (the number may already name someone else's file).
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
    // The largest data length whose header can be written: 2^31 - 1 - 44.
    static constexpr int32_t MaxWavDataLength = 2147483603;
    int handle() const { return m_handle; }
    const QString &fileName() const { return m_fileName; }

private:
    bool hasOpenFile() const;
    bool writeAll(const void *data, int32_t size);

    int m_handle = InvalidHandle;
    QString m_fileName;
    bool m_closed = false;
};
