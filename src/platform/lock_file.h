// lock_file.h: the lock files that keep one instance of a window a display (the saver, the
// dialogs, the watcher) under the user's runtime folder, for both display backends. A lock
// is an flock on a plain file of this user's; the kernel lets go of it when the holder ends,
// however it ends.
#pragma once

#include <string>

namespace platform {

// Opens (making it when need be) the lock file at `path`: its descriptor, or -1 when the
// path is empty, cannot be opened, is a link, or is not a plain file of this user's.
int OpenLockFile(const std::string& path);

// Takes the lock at `path`, trying `attempts` times (at least once) 2 ms apart: the open
// descriptor that holds it, or -1 when another process holds it on (or none can be had).
int TakeLockFile(const std::string& path, int attempts);

} // namespace platform
