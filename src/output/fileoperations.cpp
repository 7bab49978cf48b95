#include "output/fileoperations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int setLease(int fd, int type)
{
    return ::fcntl(fd, F_SETLEASE, type);
}

const FileOperations g_system = {::write, ::fdatasync, ::close, setLease, ::flock};
const FileOperations *g_current = &g_system;

} // namespace

const FileOperations &systemFileOperations()
{
    return g_system;
}

const FileOperations &fileOperations()
{
    return *g_current;
}

void useFileOperations(const FileOperations *operations)
{
    g_current = operations ? operations : &g_system;
}
