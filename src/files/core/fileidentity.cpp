/*
 * Fills a FileIdentity from a stat record; the path overload runs stat first and hands its result
 * to the other.
 */
#include "files/core/fileidentity.h"
#include <QFile>
#include <sys/stat.h>

namespace {
// Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }
}  // namespace

FileIdentity fileIdentityOf(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.mtimeNs = nanoseconds(st.st_mtim);
    id.ctimeKnown = true;
    id.ctimeNs = nanoseconds(st.st_ctim);
    return id;
}

FileIdentity fileIdentityOf(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // Any stat failure gives known = false, and two such identities compare equal.
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0) return FileIdentity{};
    return fileIdentityOf(st);
}
