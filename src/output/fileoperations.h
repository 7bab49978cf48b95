// The system calls behind clsFileIo that a test may want to see fail: one
// table of them, which every clsFileIo call goes through. The program keeps
// the plain calls; a test puts a table of its own in place to fill the disk,
// fail a flush or a close, or take leases and locks away, and puts the plain
// one back when it is done. Each entry behaves as the system call it is named
// after, errno included.
#pragma once

#include <cstddef>

#include <sys/types.h>

struct FileOperations {
    ssize_t (*write)(int fd, const void *data, std::size_t size);
    int (*fdatasync)(int fd);
    int (*close)(int fd);
    int (*setLease)(int fd, int type); // fcntl(fd, F_SETLEASE, type)
    int (*flock)(int fd, int operation);
};

// The plain system calls.
const FileOperations &systemFileOperations();

// The table in use; at first the system's.
const FileOperations &fileOperations();

// operations must outlive its time in place; nullptr: the system's again.
void useFileOperations(const FileOperations *operations);
