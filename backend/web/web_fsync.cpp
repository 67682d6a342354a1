// fsync in the web build. Emscripten's own fsync (with Asyncify linked in) suspends the module to write the
// whole file system to IndexedDB, which breaks any caller that Asyncify did not rewrite and would write the
// store on every sync. Here the files live in memory and the window backend writes the save folder to
// IndexedDB once a frame after the store commits (WindowHost::webAfterFrame), so a sync has nothing to do.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern "C" int fsync(int fd) {
    if (fcntl(fd, F_GETFD) == -1) return -1; // errno EBADF, as fsync reports it
    return 0;
}

extern "C" int fdatasync(int fd) {
    return fsync(fd);
}
