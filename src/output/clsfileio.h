// clsFileIo: the one writer of output files, a thin layer over the system's
// file calls. Every method reports by its result and never by a message or
// an error report, except writeWavHeader's overflow (error 6), which is
// raised before any byte is written. No buffer of its own: each write goes
// to the system from the caller's memory.
// OpenFile refuses, with errno EWOULDBLOCK and the file untouched, a file
// that anyone else has open (a program reading or writing it, with or
// without a lock, or another clsFileIo); where the file system has no
// leases or locks it opens without that test. An existing file is cut only
// once it is ours. OpenFile replaces the name it is given, never a file
// behind it: a symbolic link (dangling or not) is removed and a new file
// made in its place, and a file with other names (hard links) is left to
// them with its old contents while the name gets a new file. A name that
// is a folder (errno EISDIR) or a pipe, socket or device (EINVAL) is
// refused without being opened, so nothing blocks. While open, the file is locked against every opener that
// honours locks; releasing the object does not close it.
// CloseFile answers true whatever the close said; when the system reported
// an error there (as network file systems do for lost writes), errno holds
// it. After CloseFile the object keeps its handle number and name, but no
// method touches the file again (the number may already name someone
// else's file).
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
    // Writes the header again, for this length, over the file's first 44
    // bytes, without moving the file position and without a flush. Raises
    // the overflow report as writeWavHeader does.
    bool restateWavLength(int32_t Lenght);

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
