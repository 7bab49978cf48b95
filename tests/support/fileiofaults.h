// Faults to order in the system calls behind clsFileIo, for tests only: a
// disc that fills after so many bytes, a flush or close that fails the way
// write-back errors show on a failing disc or a network share, and a file
// system without leases or locks. The first call of faults() puts a table of
// file operations that obeys these switches in place of the system's, for
// the rest of the test program; with every switch off it behaves as the
// plain calls.
#pragma once

#include <cstdint>

namespace fileiofaults {

struct Faults {
    int64_t bytesUntilFull = -1; // files grow by this many bytes more, then writes fail with ENOSPC; -1: no limit
    int flushErrno = 0;          // the flush fails with this error
    int closeErrno = 0;          // the file is closed, but the close reports this error
    int leaseErrno = 0;          // taking a lease fails with this error
    int lockErrno = 0;           // taking a lock fails with this error
};

Faults &faults();

} // namespace fileiofaults
