// lock_file.cpp: opening and taking the instance lock files (lock_file.h).
#include "platform/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenLockFile(const std::string& path)
{
    if (path.empty())
        return -1;
    // An flock lasts while any copy of its descriptor is open: without O_CLOEXEC, a program this
    // process starts could keep the lock after the holder ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st { };
    // Asks the descriptor, not the path, so the answer is about the very file that gets locked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int TakeLockFile(const std::string& path, int attempts)
{
    const int fd = OpenLockFile(path);
    if (fd < 0)
        return -1;
    for (int i = 0; i < attempts || i == 0; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        // No pause follows the last try: 3 attempts sleep twice, about 4 ms.
        if (i + 1 < attempts)
            usleep(2000);
    }
    close(fd);
    return -1;
}

} // namespace platform
