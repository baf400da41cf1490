/*
 * Sends each sync to the installed Syncs when there is one, otherwise to the POSIX call, or
 * outside Unix straight to success. The pointer to it is the only state kept, and it is not owned.
 */
#include "base/durable.h"
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace durable {

namespace {
std::atomic<Syncs*> seam{nullptr};
}

void setSyncs(Syncs* s) { seam.store(s); }

#ifdef Q_OS_UNIX
int syncData(int fd) {
    // Read once, so the pointer tested is the pointer called.
    if (Syncs* s = seam.load()) return s->syncData(fd);
    return ::fdatasync(fd);
}

int syncFolder(const QByteArray& path) {
    if (Syncs* s = seam.load()) return s->syncFolder(path);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int r = ::fsync(fd);
    // close() may overwrite errno, so fsync's value is kept for the caller.
    const int err = errno;
    ::close(fd);
    errno = err;
    return r;
}
#else
// Elsewhere a folder cannot be synced and a file's bytes go with QSaveFile's own flush.
int syncData(int fd) {
    if (Syncs* s = seam.load()) return s->syncData(fd);
    return 0;
}
int syncFolder(const QByteArray& path) {
    if (Syncs* s = seam.load()) return s->syncFolder(path);
    return 0;
}
#endif

}  // namespace durable
